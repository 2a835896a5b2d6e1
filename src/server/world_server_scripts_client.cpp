// What the scripts ask of the client of this process: the camera's recorded
// paths, movies and the background colour, through the client's and the
// game's facades (which answer neutrally while nothing stands behind them).
#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/world_server_scripts.h"

void CWorldServerScripts::PlayCamera(const std::string& name) { CClientAccess::PlayCameraPath(name, 1); }

int32_t CWorldServerScripts::IsCameraPlaying() { return CClientAccess::IsCameraPathPlaying(); }

// The world step waits while the movie plays.
void CWorldServerScripts::PlayMovie(const std::string& name) { CGameAccess::PlayMovie(name); }

void CWorldServerScripts::SetBackgroundColor(uint32_t colour) { CClientAccess::SetBackgroundColor(colour); }
