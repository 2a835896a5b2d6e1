#pragma once
// The program's loaders of game data at start-up, over the subsystems that
// are built; the rest keep the null behaviour of IDataService.
#include <string>

#include "app/shell_services.h"

class CGameDataService : public IDataService {
public:
    void LoadAIParameters(const std::string& path) override;
};
