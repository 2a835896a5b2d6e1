#pragma once
// What the multiplayer sessions ask of the rest of the game: the game flow
// (session zone, quests and their packs), the quest database's briefing
// records, the interface (event texts, chat overlay, player lists, the end of
// an exchange), the settings and the local world server (notices). The
// sessions reach all of it through this one narrow view; every operation has
// the answer of a game without that part, so a session works (and is tested)
// without a game behind it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CNoticeMessage;
class CPlayerInfoMessage;

// The items and money one side of an exchange offers. Items travel as opaque
// byte records (the party's item coding writes and reads them); this base
// keeps them as they are, the game's form over a party makes real items.
class CExchangeView {
public:
    virtual ~CExchangeView() = default;

    virtual void Clear() {
        m_money = 0;
        m_items.clear();
    }
    int32_t GetMoney() const { return m_money; }
    virtual void SetMoney(int32_t money) { m_money = money; }
    size_t GetItemCount() const { return m_items.size(); }
    // The record bytes of the index-th item.
    virtual std::vector<uint8_t> WriteItem(size_t index) const { return m_items[index]; }
    // Adds an item read back from its record bytes; false when they do not
    // make an item.
    virtual bool AddItem(const std::vector<uint8_t>& bytes) {
        m_items.push_back(bytes);
        return true;
    }
    virtual std::unique_ptr<CExchangeView> Copy() const { return std::make_unique<CExchangeView>(*this); }

protected:
    int32_t m_money = 0;
    std::vector<std::vector<uint8_t>> m_items;
};

// A quest database briefing record as the session uses it.
struct SSessionBriefing {
    float experience = 0.0f;
    float money = 0.0f;
    std::vector<std::string> giveItems;
    std::vector<std::string> giveQuests;
};

class ISessionGame {
public:
    virtual ~ISessionGame() = default;

    // ---- game flow ----
    virtual void SetSessionZone(const std::string& zone) { (void)zone; }
    virtual void ClearQuestTexts() {}
    // The session quests that may follow on the map class.
    virtual std::vector<std::string> PickSessionQuests(int32_t mapClass, const std::string& currentQuest) {
        (void)mapClass;
        (void)currentQuest;
        return {};
    }
    virtual bool LoadQuestPack(const std::string& title) {
        (void)title;
        return false;
    }
    virtual bool LoadQuest(const std::string& title) {
        (void)title;
        return false;
    }
    virtual std::string GetSessionQuestText() { return {}; }
    virtual void AcceptQuest(const std::string& title) { (void)title; }
    virtual void DropQuest(const std::string& title) { (void)title; }
    virtual bool QuestPackExists(const std::string& fileName) {
        (void)fileName;
        return false;
    }
    // A pack the host handed out, whole; the name is checked by the session
    // before it gets here and again by whoever writes it.
    virtual void StoreQuestPack(const std::string& fileName, const std::vector<uint8_t>& bytes) {
        (void)fileName;
        (void)bytes;
    }
    virtual void StartNextSessionZone() {}
    virtual void UpdateConstructorIntros() {}

    // ---- quest database ----
    virtual bool FindBriefing(const std::string& recordName, SSessionBriefing& out) {
        (void)recordName;
        (void)out;
        return false;
    }

    // ---- interface ----
    // The chat line of a player event filled with its arguments (a player's
    // or a quest's name, and for a taken quest who took it); without the
    // interface the event's key and the arguments.
    virtual std::string FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments);
    virtual void NotifyPlayersChanged(int32_t listChanged) { (void)listChanged; }
    virtual void AddChatMessage(const std::string& text, int32_t line) {
        (void)text;
        (void)line;
    }
    virtual void OnExchangeComplete(const CExchangeView& partnerItems, const CExchangeView& ownItems,
                                    const CExchangeView& party) {
        (void)partnerItems;
        (void)ownItems;
        (void)party;
    }
    // An empty view of the kind the exchange screen works with.
    virtual std::unique_ptr<CExchangeView> MakeExchangeView() { return std::make_unique<CExchangeView>(); }

    // ---- settings ----
    virtual std::string GetMasterServerName() { return {}; }

    // ---- local world server ----
    // Whether notices can be applied now (the briefing shows, the local
    // player is in a loaded zone).
    virtual bool CanApplyNotices() { return false; }
    virtual void ApplyNotice(const CNoticeMessage& notice) { (void)notice; }
    // Whether the player's party holds what the player offers: the money and
    // every item record. Without a world to look in, any offer of money that
    // is not negative passes.
    virtual bool PartyCovers(const CPlayerInfoMessage& player, int32_t money,
                             const std::vector<std::vector<uint8_t>>& items) {
        (void)player;
        (void)items;
        return money >= 0;
    }
};

// The key of a player event kind (0..12), empty for any other.
const char* PlayerEventKey(int32_t kind);
