// A game's bundle, <Name>.app, and what lies inside it: the one place that
// spells its layout. The build reads these lines too (cmake/BundleLayout.cmake),
// so each stays one plain string on a line of its own.
#pragma once

namespace bundle {

constexpr char kSuffix[] = ".app";           // of the bundle's own folder
constexpr char kContents[] = "Contents";     // the folder that holds all below
constexpr char kPrograms[] = "MacOS";        // the launcher and its helper programs
constexpr char kResources[] = "Resources";   // the engine and the game's data
constexpr char kLibraries[] = "Frameworks";  // the libraries a tarball carries
constexpr char kInfoPlist[] = "Info.plist";  // what the bundle says of itself
constexpr char kEngine[] = "wyvelc.dylib";   // the engine, in the resources folder

}  // namespace bundle
