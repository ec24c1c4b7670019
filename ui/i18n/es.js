// HOOK: the es dictionary lands with the translation layer.
I18N.es = {};
