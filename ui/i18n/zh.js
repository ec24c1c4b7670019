// HOOK: the zh dictionary lands with the translation layer.
I18N.zh = {};
