#pragma once
// The debug-info overlay: named values (frame rate, render statistics and the
// like) kept in key order and drawn as two columns while the overlay is open.
#include <cstdint>
#include <map>
#include <string>

#include "app/console_window.h"

class CTextOutput {
public:
    virtual ~CTextOutput() = default;
    virtual void SetText(const std::string& key, const std::string& value) = 0;
    virtual void RemoveText(const std::string& key) = 0;
};

// What the overlay needs of the interface that owns it.
class ITextOverlayOwner {
public:
    virtual ~ITextOverlayOwner() = default;
    virtual ConsoleRect ScaleRect(const ConsoleRect& r) = 0;
    virtual int32_t GetScreenWidth() = 0;
    virtual int32_t GetScreenHeight() = 0;
    virtual void DrawOverlay(const class CScreenTextOutput& overlay) = 0;
};

class CScreenTextOutput : public CTextOutput {
public:
    static constexpr uint32_t kRedrawInterval = 500;  // milliseconds

    void Create(ITextOverlayOwner* owner);
    void SetText(const std::string& key, const std::string& value) override;
    void RemoveText(const std::string& key) override;
    void SetRect(const ConsoleRect& rect);
    void Show(bool shown);
    void Update();

    bool IsShown() const { return m_shown; }
    const std::map<std::string, std::string>& GetEntries() const { return m_entries; }
    const ConsoleRect& GetPlacedRect() const { return m_placed; }

private:
    void Draw();

    ITextOverlayOwner* m_owner = nullptr;
    std::map<std::string, std::string> m_entries;
    ConsoleRect m_requested;
    ConsoleRect m_placed;
    bool m_shown = false;
    uint32_t m_lastDraw = 0;
};

// The one overlay of the process.
CScreenTextOutput& GetScreenTextOutput();
