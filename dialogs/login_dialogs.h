// The dialogs that the login manager shows, installed as its dialog hooks.
#pragma once

// The wait box through the dialogs manager, and the login and registration dialogs. Called once
// at start-up.
void RegisterLoginDialogs();
