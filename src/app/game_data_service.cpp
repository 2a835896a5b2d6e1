#include "app/game_data_service.h"

#include "ai/ai_parameters.h"

void CGameDataService::LoadAIParameters(const std::string& path) { g_AIParameters.Load(path); }
