// HOOK: the fr dictionary lands with the translation layer.
I18N.fr = {};
