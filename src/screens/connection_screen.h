#pragma once
// The multiplayer connection screen: the servers the client session knows as
// a sortable list (the first row hosts a new game), the selected server's
// details or the hosting options, and buttons to connect, go back, fetch the
// master server's list and type or forget an address. It makes a fresh client
// session when built, keeps the address book of remembered servers, refreshes
// the list every half second and shows why a connection attempt failed.
#include <cstdint>
#include <string>
#include <vector>

#include "screens/connection_session.h"
#include "screens/message_box.h"
#include "ui/screen.h"

class CEditBox;
class CI3DFigure;
class CScrollBar;
class CScrollBar2;
class IScreenServices;

class CConnectionScreen : public CScreen {
public:
    // The screen's result when it closes (back, Escape).
    static constexpr int32_t kClosed = 0x1000001;
    // Bases of its boxes.
    static constexpr int32_t kFailureBase = 0x10000;
    static constexpr int32_t kAddressBase = 0x20000;
    static constexpr int32_t kHostPasswordBase = 0x30000;
    static constexpr int32_t kServerListBase = 0x40000;
    static constexpr int32_t kJoinPasswordBase = 0x50000;
    static constexpr int32_t kRows = 15;
    static constexpr float kRefreshSeconds = 0.5f;
    static constexpr int32_t kLabelCount = 22;
    static constexpr int32_t kIslandCount = 4;
    // The island of the new-game entry, and its ping.
    static constexpr int32_t kNewGameIsland = 4;
    static constexpr int32_t kNewGamePing = 9999;
    static constexpr uint16_t kDefaultGamePort = 8888;
    static constexpr uint16_t kMasterPort = 28004;
    // Hit regions.
    enum : int32_t {
        kConnectRegion = 0,
        kBackRegion = 1,
        kServerListRegion = 2,
        kAddressRegion = 3,
        kLocalGameRegion = 4,
        kPasswordRegion = 5,
        kFirstHeaderRegion = 6,
        kFirstIslandRegion = 10,
        kFirstRowRegion = 14,
    };

    CConnectionScreen(CInterface3D* owner, IScreenServices& services, IConnectionSession& session);

    void Build() override;
    void Close() override {}
    void Update() override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void Connect();
    void EditAddress();
    void OpenServerList();
    void SaveAddressBook();
    void RebuildServerList();
    void Redraw();
    void ScrollToSelection();

    // The list: entry 0 is the new-game entry.
    const std::vector<SServerEntry>& GetEntries() const { return m_entries; }
    int32_t GetSelected() const { return m_selected; }
    const CNetAddress& GetSelectedAddress() const { return m_selectedAddress; }
    int32_t GetTopRow() const { return m_topRow; }
    int32_t GetSortMode() const { return m_sortMode; }
    int32_t GetMaxPlayers() const { return m_maxPlayers; }
    int32_t GetIsland() const { return m_island; }
    bool IsLocalGame() const { return m_localGame; }
    bool HasPassword() const { return !m_password.empty(); }
    CScrollBar* GetScrollBar() const { return m_scroll; }
    CEditBox* GetNameBox() const { return m_nameBox; }
    // The connecting indicator's surface.
    CI3DSurface* GetIndicator() const { return m_indicator; }

    // The new-game entry, and a list's order by a sort mode (0..8).
    static SServerEntry NewGameEntry();
    static void SortEntries(std::vector<SServerEntry>& entries, int32_t sortMode);
    // The sort mode after a click on a column header (0..3).
    static int32_t NextSortMode(int32_t sortMode, int32_t header);

private:
    // A child control shown or hidden with its figures and regions.
    static void ShowWidget(CWidget* widget, bool visible);
    void SetCheck(CI3DFigure* figure, bool on, float left, float top, int32_t shift);
    void SelectEntry(int32_t index);
    void AskText(const std::string& titleKey, int32_t base);
    void Join(const SServerEntry& entry, const std::string& password);
    void DrawList();
    void DrawDetails();
    std::string IslandName(int32_t island) const;

    IScreenServices& m_services;
    IConnectionSession& m_session;
    float m_refreshTimer = 0.0f;
    std::vector<SServerEntry> m_entries;
    int32_t m_selected = 0;
    CNetAddress m_selectedAddress;
    int32_t m_topRow = 0;
    CScrollBar* m_scroll = nullptr;
    CScrollBar2* m_players = nullptr;
    CEditBox* m_nameBox = nullptr;
    int32_t m_maxPlayers = 6;
    int32_t m_island = 0;
    char m_edit[CMessageBox::kFieldLength + 1] = {};
    bool m_localGame = true;
    std::string m_password;
    std::string m_islandNames[kIslandCount];
    std::string m_labels[kLabelCount];
    bool m_connectingSeen = false;
    int32_t m_sortMode = 0;
    bool m_hostingTips = false;
    CI3DSurface* m_text = nullptr;
    CI3DSurface* m_indicator = nullptr;
    CI3DFigure* m_selectionBar = nullptr;
    CI3DFigure* m_sortMark = nullptr;
    CI3DFigure* m_localCheck = nullptr;
    CI3DFigure* m_passwordCheck = nullptr;
    CI3DFigure* m_islandMarks[kIslandCount] = {};
};
