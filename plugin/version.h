// The plugin's version text.  It is the project's version, set once in the
// top CMakeLists.txt (project(... VERSION ...)) and handed to the plugin core
// as QG_VERSION, so that the plugin's metadata, its version variable and the
// names of the release archives never disagree.
#ifndef QUELLGATE_PLUGIN_VERSION_H_
#define QUELLGATE_PLUGIN_VERSION_H_

#ifndef QG_VERSION
#error "QG_VERSION is set by the build (plugin/CMakeLists.txt)"
#endif

#endif  // QUELLGATE_PLUGIN_VERSION_H_
