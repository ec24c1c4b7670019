// HOOK: the it dictionary lands with the translation layer.
I18N.it = {};
