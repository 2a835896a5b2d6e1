#pragma once
// The small controls of the 3D interface, widgets in the 800 x 600 layout
// space that screens create, poll every frame and place: the scroll bar drawn
// from interface figures (vertical CScrollBar, horizontal CScrollBar2), the
// list box that steps to its next entry on a click, and the one-line edit box
// with a caret and filtered input.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/widget.h"

class CScrollBar : public CWidget {
public:
    // Press states.
    enum : int32_t { kNone = 0, kThumb = 1, kDecrease = 2, kIncrease = 3 };
    // The texture of the bar's figures.
    static constexpr const char* kTextureName = "Scrollbar";
    static constexpr int32_t kTextureKind = 3;

    // The bar in the rectangle's right 10 units (the rest is the content
    // area that takes the wheel), at the depth, position 0.
    CScrollBar(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth,
               int32_t range, float speed);

    void SetRange(int32_t range);
    int32_t GetRange() const { return m_range; }
    virtual void SetPosition(int32_t position);
    int32_t GetPosition() const { return m_position; }
    // The position, with 1 once after a change (else 0).
    int32_t PollPosition(int32_t& position);
    // Places the figures and regions anew and applies the position again.
    virtual void Layout(const platform::Rect& rect);
    // A press on an arrow moves the position by one step at once (a click
    // shorter than a frame still scrolls); held, it moves on by the frame's
    // share of 16 x speed a second.
    void Update() override;

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    int32_t GetPressState() const { return m_press; }
    float GetSpeed() const { return m_speed; }
    const platform::Rect& GetTrack() const { return m_track; }
    const platform::Rect& GetThumbRect() const { return m_thumb; }
    bool IsChanged() const { return m_changed; }
    // The remainder's step for a frame of `seconds` (tests drive it directly).
    void StepArrows(float seconds);

protected:
    CScrollBar(CInterface3D* owner, float depth, int32_t range, float speed);
    void Build(const platform::Rect& rect);
    // Moves the thumb figure and rectangle to the track offset d.
    virtual void PlaceThumb(int32_t d);
    virtual int32_t TrackLength() const { return m_track.bottom - m_track.top; }
    // The drag's coordinate along the bar.
    virtual int32_t Along(int32_t x, int32_t y) const { return (void)x, y; }
    virtual int32_t GrabAlong() const { return m_grabY; }
    virtual int32_t TrackStart() const { return m_track.top; }
    // What one press on an arrow moves (1; a line of a scrolling text).
    virtual int32_t ArrowStep() const { return 1; }
    void ApplyPosition(int32_t position, bool force);

    int32_t m_range = 0;
    float m_speed = 1.0f;
    int32_t m_position = -1;
    platform::Rect m_track;
    platform::Rect m_thumb;
    int32_t m_grabX = 0;
    int32_t m_grabY = 0;
    float m_depth = 0.0f;
    bool m_changed = false;
    int32_t m_press = kNone;
    float m_remainder = 0.0f;
};

class CScrollBar2 : public CScrollBar {
public:
    CScrollBar2(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom, float depth,
                int32_t range, float speed);
    void Layout(const platform::Rect& rect) override;

protected:
    void PlaceThumb(int32_t d) override;
    int32_t TrackLength() const override { return m_track.right - m_track.left; }
    int32_t Along(int32_t x, int32_t y) const override { return (void)y, x; }
    int32_t GrabAlong() const override { return m_grabX; }
    int32_t TrackStart() const override { return m_track.left; }
};

class CListBox : public CWidget {
public:
    static constexpr uint32_t kTextColor = 0xA7D7E4;

    CListBox(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom,
             const char* first = nullptr);
    void AddEntry(const char* text);
    // Entries past the end select the first.
    void SetSelection(int32_t index);
    int32_t GetSelection() const { return m_selection; }
    int32_t PollSelection(int32_t& index);
    // A click plays the button sound and selects the next entry (not handled).
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    const std::vector<std::string>& GetEntries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
    int32_t m_selection = 0;
    bool m_changed = false;
    platform::Rect m_textRect;
};

class CEditBox : public CWidget {
public:
    // Accepted character classes.
    enum : uint32_t { kDigits = 1, kLetters = 2, kOthers = 4, kPunctuation = 8 };

    CEditBox(CInterface3D* owner, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetStyle(uint32_t classes, bool centred, int32_t font, int32_t maxLength, uint32_t textColor,
                  uint32_t caretColor);
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetText(const std::string& text);
    void SetActive(bool active) { m_active = active; }

    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override;

    const std::string& GetText() const { return m_text; }
    int32_t GetCaret() const { return m_caret; }
    bool IsEdited() const { return m_edited; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }

    // The class of a character (1 digit, 2 letter or space, 8 "." and ":", 4 other).
    static uint32_t CharacterClass(uint8_t c);

private:
    void Redraw();
    int32_t BoxWidth() const { return m_box.right - m_box.left; }

    platform::Rect m_box;
    uint32_t m_classes = 15;
    bool m_centred = false;
    int32_t m_font = 1;
    int32_t m_maxLength = 50;
    uint32_t m_textColor = 0xFFFFFF;
    uint32_t m_caretColor = 255;
    std::string m_text;
    int32_t m_caret = 0;
    bool m_edited = false;
    bool m_active = true;
    bool m_dirty = false;
};
