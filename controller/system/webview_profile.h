// The web view's browser profile made afresh at start-up, with the user's bookmarks carried over
// from the profile it replaces.
#pragma once

#include <filesystem>

// Re-creates the profile in `profile` (GetWebviewProfileFolder's folder). A profile holding a
// "bookmarks.html" is moved aside to "<profile>_temp" first and its bookmarks moved back into the
// new one; what else is left of the old profile keeps its files. False when the new profile
// could not be made (the kept bookmarks then stay in the "_temp" folder for the next start).
bool CreateWebviewProfileIn(const std::filesystem::path& profile);
// The same for the web view's own profile folder.
bool DoCreateWebviewProfile();
