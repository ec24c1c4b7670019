// HOOK: the de dictionary lands with the translation layer.
I18N.de = {};
