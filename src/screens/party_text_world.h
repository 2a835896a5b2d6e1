#pragma once
// What the talk and travel screens (briefing, quest log, global map) read
// alike: the local party's variables and the named texts. The neutral
// answers stand where no game is behind the screen.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IPartyTextWorld {
public:
    virtual ~IPartyTextWorld() = default;
    using VarList = std::vector<std::pair<std::string, float>>;
    // The party's variables with a prefix, in table order.
    virtual VarList SelectVars(const std::string& prefix) {
        (void)prefix;
        return {};
    }
    virtual float GetVar(const std::string& name) {
        (void)name;
        return 0.0f;
    }
    // A named text of the text packs; false (and empty) when there is none.
    virtual bool GetText(const std::string& name, std::string& out) {
        (void)name;
        out.clear();
        return false;
    }
    // A keyed interface string; the key itself when there is none.
    virtual std::string GetString(const std::string& key) { return key; }
};

// The screens that send the party on (quest log in transit mode, global
// map): game time goes on, then the zone change is asked for.
class IPartyTravelWorld : public IPartyTextWorld {
public:
    virtual void AdvanceGameTime(float hours) { (void)hours; }
    virtual void Travel(const std::string& zone, int32_t exit) {
        (void)zone;
        (void)exit;
    }
};
