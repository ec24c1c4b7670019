// HOOK: the ko dictionary lands with the translation layer.
I18N.ko = {};
