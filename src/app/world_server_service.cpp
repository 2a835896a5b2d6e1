/*
 * Passes the shell's commands and queries to the one world server, which Server() sets up on first
 * use and publishes through the access pointer. Steps, zone loads, modes and scripts go through
 * Server(), so the game databases must be loaded before the first of them. The precipitation and
 * player calls test m_created instead and report failure or nothing while no server is up. Destroy
 * clears that flag, so a later call through Server() sets the same object up again.
 */
#include "app/world_server_service.h"

#include <filesystem>
#include <system_error>

#include "ai/ai_archive_services.h"
#include "app/debug_channels.h"
#include "app/game_settings.h"
#include "platform/paths.h"
#include "party/player.h"
#include "script/script.h"
#include "server/access_facades.h"
#include "server/world_server_scripts.h"
#include "world/server_specific_manager.h"

bool CWorldServerService::Create() {
    // The server's managers read the game databases: they are made at the
    // first use, after the data service has loaded (and checked) them.
    return true;
}

CWorldServer& CWorldServerService::Server() {
    if (m_created) return m_server;
    // Raised before the setup, so a nested call to Server() returns the object instead of starting
    // the setup again.
    m_created = true;
    m_server.Create();
    // Zone files not found as named are looked for in the work folder's maps.
    std::error_code ec;
    // With the error code, a failed query of the current folder yields an empty path instead of an
    // exception.
    platform::PathResolver resolver(std::filesystem::current_path(ec));
    std::string work = g_GameSettings.workPath;
    if (work.empty() || (work.back() != '\\' && work.back() != '/')) work += '\\';
    m_server.SetMapsFolder(resolver.Map(work + "maps").string());
    // Zone maps read "aiinfo.res" from the resources folder.
    m_server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(g_GameSettings.resourcesPath));
    m_server.SetSpecificManager(new CServerSpecificManager);
    m_server.GetSpecificManager()->Attach(&m_server);
    m_server.SetConsole([](const std::string& text) {
        std::string line = text;
        // One final newline is cut: "a\n" prints as "a", while "a\n\n" keeps its first.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        ConsolePrint(line);
    });
    SetAccessWorldServer(&m_server);
    return m_server;
}

void CWorldServerService::Destroy() {
    if (m_created) m_server.Done();
    // The global pointer is withdrawn only if it still names this server; one set for another
    // server stays.
    if (GetAccessWorldServer() == &m_server) SetAccessWorldServer(nullptr);
    m_created = false;
}

bool CWorldServerService::Process() { return Server().Segment() != 0; }

bool CWorldServerService::NewZone(const std::string& map, const std::string& objects) {
    return Server().NewZone(map, objects, nullptr) != 0;
}

void CWorldServerService::SetRunMode(int mode) {
    Server().SetAcceptMode(mode == 1 ? CWorldServer::kAcceptLocal : mode);
}

void CWorldServerService::SetGameMode(int32_t mode) { Server().SetGameMode(mode); }

std::optional<std::pair<std::string, int>> CWorldServerService::LoadScript(const std::string& path) {
    CScript& script = Server().GetScripts().GetRunTimeScript();
    // A result of 0 is the failing case: only then do the error text and line go back, so an empty
    // optional means success.
    if (script.LoadFile(std::filesystem::path(path)) != 0) return std::nullopt;
    return std::make_pair(script.GetErrorText(), static_cast<int>(script.GetErrorLine()));
}

std::optional<std::string> CWorldServerService::RunWorldScript(const std::string& text) {
    std::string message;
    if (Server().GetScripts().RunWorldScriptText(text, true, &message)) return std::nullopt;
    return message;
}

bool CWorldServerService::SetPrecipitation(int32_t kind) {
    if (!m_created || !m_server.IsZoneRunning()) return false;
    // The strengths the world server's own weather gives rain and snow.
    m_server.SetPrecipitation(kind, kind == 2 ? 40.0f : 20.0f);
    return true;
}

bool CWorldServerService::PlayerExists(int32_t player) { return m_created && m_server.FindPlayer(player) != nullptr; }

void CWorldServerService::ResendPartyOfPlayer(int32_t number) {
    if (CPlayer* player = m_created ? m_server.FindPlayer(number) : nullptr) m_server.ResendPartyOfPlayer(*player);
}

std::optional<std::vector<std::pair<std::string, double>>> CWorldServerService::GetPlayerVariables(int32_t number) {
    CPlayer* player = m_created ? m_server.FindPlayer(number) : nullptr;
    if (!player) return std::nullopt;
    std::vector<std::pair<std::string, double>> vars;
    // Values widen from float, so a stored 0.1 comes back as about 0.100000001.
    player->GetParty().Vars().ForEach([&](const std::string& name, float value) { vars.emplace_back(name, value); });
    return vars;
}

bool CWorldServerService::SetPlayerVariable(int32_t number, const std::string& name, double value) {
    CPlayer* player = m_created ? m_server.FindPlayer(number) : nullptr;
    // A null link end also casts to null, so one test covers a missing server, an unknown player
    // and a link of another type.
    auto* link = player ? dynamic_cast<CPlayerServer*>(player->GetLinkEnd()) : nullptr;
    if (!link) return false;
    link->SendPartyVariable(name, static_cast<float>(value));
    return true;
}
