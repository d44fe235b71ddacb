// Placeholder so the core library has a translation unit until the frontend lands.
namespace tovrik_build {}
