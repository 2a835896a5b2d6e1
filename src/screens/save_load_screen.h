#pragma once
// The save and load screen: the slot folders of "saves" as a list with their
// titles and dates, the selected slot's place, game time and picture, and
// buttons to save (or load), cancel and delete. In save mode the first row is
// the new save of the game in progress, whose title the player may type. It
// closes with kCancelled or kSaved; a load hands the game to the game flow.
// The quick save and quick load work without the screen.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screens/save_slots.h"
#include "ui/screen.h"

class CI3DFigure;
class CScrollBar;
class CTexture;
class IScreenServices;

class CSaveLoadScreen : public CScreen {
public:
    static constexpr int32_t kCancelled = 0x100001;
    static constexpr int32_t kSaved = 0x100002;
    // Bases of its questions.
    static constexpr int32_t kDeleteBase = 0x10000;
    static constexpr int32_t kOverwriteBase = 0x20000;
    static constexpr int32_t kDiskFullBase = 0x30000;
    static constexpr int32_t kRows = 16;
    // A title is at most this wide in font 1, in layout units (exclusive).
    static constexpr int32_t kTitleWidth = 178;
    static constexpr float kSlideSeconds = 0.5f;

    CSaveLoadScreen(CInterface3D* owner, IScreenServices& services, bool saveMode, bool inGame);

    void Build() override;
    void Close() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void Update() override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override;

    // A slot of the list with the title it shows.
    struct SRow {
        save_slots::SSlot slot;
        std::string title;
    };
    const std::vector<SRow>& GetRows() const { return m_rows; }
    int32_t GetSelected() const { return m_selected; }
    int32_t GetFirstVisible() const { return m_first; }
    const std::string& GetTitleBuffer() const { return m_buffer; }
    bool IsEditing() const { return m_editing; }
    bool IsSliding() const { return m_sliding; }
    CScrollBar* GetScrollBar() const { return m_scroll; }
    // The picture shown, hidden when none is.
    CI3DFigure* GetPicture() const { return m_picture; }

    // Inserts a typed character at the caret of a title when the title stays
    // below kTitleLength characters and below kTitleWidth wide.
    static bool InsertTitleCharacter(std::string& title, int32_t& caret, char c,
                                     const std::function<int32_t(const std::string&)>& width);

    // The quick and automatic saves (nothing in multiplayer or without room)
    // and the quick load (nothing in multiplayer or without the slot).
    static void QuickSave(CInterface3D& root, IScreenServices& services, const std::string& folder, bool present);
    static void QuickLoad(CInterface3D& root, IScreenServices& services, const std::string& folder);
    // The key map's quick save and quick load actions on the slot "saveq";
    // false for any other action.
    static constexpr int32_t kQuickSaveAction = 53;
    static constexpr int32_t kQuickLoadAction = 54;
    static bool QuickKey(CInterface3D& root, IScreenServices& services, int32_t action);
    // Room for a save: free space unknown (0) or at least what a save needs.
    static bool HasDiskSpace(CInterface3D& root, IScreenServices& services);

private:
    std::filesystem::path SavesFolder() const;
    void ReadList();
    std::string DefaultTitle(const save_slots::SSlot& slot) const;
    void DrawList();
    void ShowPicture();
    void Select(int32_t index);
    void MoveSelection(int32_t by);
    void Act();
    void SaveSelected();
    void AskDelete();
    void DeleteSelected();
    bool IsOrdinarySelected() const;
    // Starts editing the selected ordinary slot: with an empty buffer, or
    // keeping its title.
    void StartEditing(bool keepTitle);
    void Ask(const char* title, const char* text, int32_t base, int32_t flags);

    IScreenServices& m_services;
    bool m_saveMode;
    bool m_inGame;
    std::vector<SRow> m_rows;
    int32_t m_selected = -1;
    int32_t m_first = 0;
    bool m_sliding = false;
    float m_slide = 0.0f;
    CScrollBar* m_scroll = nullptr;
    CTexture* m_slotTexture = nullptr;
    CI3DFigure* m_picture = nullptr;
    CI3DFigure* m_highlight = nullptr;
    CI3DSurface* m_text = nullptr;
    std::vector<uint16_t> m_current;  // the picture of the game in progress
    std::string m_buffer;
    bool m_editing = false;
    int32_t m_caret = 0;
};
