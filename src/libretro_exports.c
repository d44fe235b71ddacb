/* The shared core's own translation unit: the entry points come from tovrik_core. */
