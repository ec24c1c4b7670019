// HOOK: the ja dictionary lands with the translation layer.
I18N.ja = {};
