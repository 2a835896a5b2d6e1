// The client world's zone exits (the regions the party leaves through, with
// their markers) and the quest states of the zone's named objects, both
// driven by the local player's party variables.
#include <cmath>

#include "client/world_client.h"
#include "core/text_compare.h"
#include "gfx/client_services.h"
#include "party/player.h"
#include "world/map_object.h"
#include "world/world_effects.h"
#include "world/world_managers.h"

namespace {

// A marker is stepped this often when made, so that it starts fully grown.
constexpr int32_t kMarkerGrowthSteps = 20;
// The quest value that also sends the birds.
constexpr float kBirdsValue = 2.0f;

} // namespace

// Without a player each variable reads 0, so markers go unmarked and quest states are 0.
float CWorldClient::GetPartyVariable(const std::string& name) const {
    return m_player ? m_player->GetParty().Vars().GetVar(name) : 0.0f;
}

// The first enabled exit that holds the point wins where exits overlap. The index is written only
// on success, and the pointer may be null.
bool CWorldClient::FindZoneExit(float x, float y, int32_t* index) const {
    for (size_t i = 0; i < m_exits.size(); ++i) {
        const CZoneExit& exit = m_exits[i];
        if (exit.IsDisabled() || !exit.Contains(x, y)) continue;
        if (index) *index = static_cast<int32_t>(i);
        return true;
    }
    return false;
}

CVector CWorldClient::GetExitCentre(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_exits.size()) return CVector();
    const CZoneExit& exit = m_exits[static_cast<size_t>(index)];
    return CVector((exit.x0 + exit.x1) / 2.0f, (exit.y0 + exit.y1) / 2.0f, 0.0f);
}

// True only if at least one unit lives and every living one stands in this exit; unknown and dead
// units are passed over. With 5 inside, 6 dead and 7 outside, out is {5} and the result is false.
bool CWorldClient::GetUnitsInExit(const std::vector<int32_t>& units, int32_t index, std::vector<int32_t>& out) {
    out.clear();
    bool all = true;
    int32_t living = 0;
    for (int32_t key : units) {
        CMapObject* unit = GetUnit(key);
        if (!unit || unit->IsDead()) continue;
        ++living;
        int32_t found = -1;
        if (FindZoneExit(unit->Position().x, unit->Position().y, &found) && found == index)
            out.push_back(key);
        else
            all = false;
    }
    return living > 0 && all;
}

void CWorldClient::ReleaseExitMarkers() {
    for (IParticle* marker : m_exitMarkers)
        if (marker) marker->Release();
    m_exitMarkers.clear();
}

// Keeps m_exitMarkers the same length as m_exits, with null for an exit named none or a marker
// that could not be made. Each marker holds one reference, given back by ReleaseExitMarkers.
void CWorldClient::BuildExitMarkers() {
    ReleaseExitMarkers();
    m_exitMarkers.assign(m_exits.size(), nullptr);
    IParticleManager* particles = GetParticleManager();
    for (size_t i = 0; i < m_exits.size() && particles; ++i) {
        const CZoneExit& exit = m_exits[i];
        if (SameTextNoCase(exit.name, "none")) continue;
        IParticle* marker = particles->CreateParticle(kExitMarkerType);
        if (!marker) continue;
        marker->AddRef();
        m_exitMarkers[i] = marker;
        marker->SetPosition(GetExitCentre(static_cast<int32_t>(i)));
        // Half extents: an exit from x 10 to 30 passes 10.
        marker->SetParameters((exit.x1 - exit.x0) / 2.0f, (exit.y1 - exit.y0) / 2.0f, std::cos(exit.angle),
                              std::sin(exit.angle));
        for (int32_t step = 0; step < kMarkerGrowthSteps; ++step) marker->Segment();
    }
    UpdateExitMarkers();
}

void CWorldClient::UpdateExitMarkers() {
    // The loop indexes both lists alike, so it runs only once markers have been built for the
    // current exits.
    if (m_exits.empty() || m_exitMarkers.size() != m_exits.size()) return;
    // Every frame asks: the name is composed in storage that is kept.
    static std::string variable;
    for (size_t i = 0; i < m_exits.size(); ++i) {
        IParticle* marker = m_exitMarkers[i];
        if (!marker) continue;
        variable.assign("z.");
        variable += m_exits[i].name;
        // The direction serves as the on/off sign: (1, 0, 0) when the variable is exactly 1, the
        // default vector otherwise.
        const bool marked = GetPartyVariable(variable) == 1.0f;
        marker->SetDirection(marked ? CVector(1.0f, 0.0f, 0.0f) : CVector());
    }
}

void CWorldClient::SetQuestState(const std::string& variable, float value) {
    const size_t first = variable.find('.');
    // The name is what follows the second dot: in q.town.guard the dots are at 1 and 6, which
    // leaves guard. With fewer than two dots the call does nothing.
    const size_t second = first == std::string::npos ? first : variable.find('.', first + 1);
    if (second == std::string::npos) return;
    const std::string name = variable.substr(second + 1);
    for (CMapObject* object : m_objects)
        if (object->GetObjectName() == name) object->SetQuestState(value);
    // A name with a further dot, as in q.town.guard.x, is still matched against the objects but
    // never sends the birds.
    if (value != kBirdsValue || name.find('.') != std::string::npos) return;
    // Made on first use and held by a reference, then reset and started anew each time; if it
    // cannot be made, the next such call tries again.
    if (!m_birds) {
        CEffectManager* effects = GetEffectManager();
        m_birds = effects ? dynamic_cast<CEffectMoshka*>(effects->RegisterInstant(CEffectMoshka::kClassId,
                                                                                   TakeClientKey()))
                          : nullptr;
        if (!m_birds) return;
        m_birds->AddRef();
    }
    m_birds->Reset();
    // The birds fly to the party's first hero.
    const bool hero = m_player && !m_player->GetParty().Members().empty();
    m_birds->Start(hero ? m_player->GetParty().Members().front().unitId : -1);
}

// Builds the form that SetQuestState takes apart, which holds as long as the zone's name has no
// dot.
std::string CWorldClient::MakeQuestVariableName(const std::string& objectName) const {
    const std::string zone = m_player ? m_player->GetParty().GetZoneName() : std::string();
    return "q." + zone + "." + objectName;
}

// An unnamed object keeps its state, and no birds are sent from here.
void CWorldClient::ApplyQuestStates() {
    for (CMapObject* object : m_objects) {
        const std::string& name = object->GetObjectName();
        if (!name.empty()) object->SetQuestState(GetPartyVariable(MakeQuestVariableName(name)));
    }
}
