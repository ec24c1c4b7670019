// HOOK: the pt dictionary lands with the translation layer.
I18N.pt = {};
