#pragma once
// A screen: a widget that owns child widgets and input listeners and that the
// interface root stacks. Input goes to the listeners first, then to the
// children in list order (mouse events only to visible children whose
// rectangle holds the point, keys to every visible child), stopping at the
// first that marks the event handled; a cancel reaches every listener and
// every child. A child that takes a button press holds the mouse: the moves
// and that button's release go to it (after the listeners) wherever the
// mouse is, as a drag that leaves the widget expects. The root also calls the
// notifications below on its top screen.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/widget.h"

class CParty;

class CScreen : public CWidget {
public:
    explicit CScreen(CInterface3D* owner) : CWidget(owner) {}
    ~CScreen() override;

    // Owned children and listeners (none is ignored).
    CWidget* AddChild(CWidget* child);
    void AddInputListener(CInputHandler* listener);
    const std::vector<std::unique_ptr<CWidget>>& GetChildren() const { return m_children; }
    const std::vector<std::unique_ptr<CInputHandler>>& GetListeners() const { return m_listeners; }

    // The widget operations: the screen's own content first, then every
    // visible child (Update: every child).
    void Show(bool visible) override;
    bool Draw(CD3DVisualizator* renderer) override;
    void UpdateTips() override;
    void DrawSurfaces() override;
    void DrawTips() override;
    void Update() override;

    // Input dispatch.
    void OnCancel() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override;
    // Answers 1.
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // What the root calls: building and closing, the code of the screen
    // closed above, the player link's notifications, the autosave answer
    // (true when done), options and refreshes from the console, the state
    // kept in the mission save and the page name of the screen's tutorial.
    virtual void Build() = 0;
    virtual void Close() = 0;
    virtual void OnCommand(int32_t code) { (void)code; }
    virtual void OnObjectList(const void* list, int32_t a, int32_t b) {
        (void)list;
        (void)a;
        (void)b;
    }
    virtual void OnObjectAdded(CGameObject* object) { (void)object; }
    virtual void OnObjectRemoved(CGameObject* object) { (void)object; }
    virtual void OnEndOfGame(bool won) { (void)won; }
    virtual void OnSay(int32_t speaker, int32_t kind, const std::string& phrase) {
        (void)speaker;
        (void)kind;
        (void)phrase;
    }
    virtual void OnQuestNotify(const std::string& textKey, float progress) {
        (void)textKey;
        (void)progress;
    }
    virtual void OnBriefing(const std::string& name) { (void)name; }
    virtual bool OnAutosave() { return false; }
    virtual void OnPlayersChanged(int32_t value) { (void)value; }
    // An exchange between players was concluded: what the other side
    // offered, what this player offered and this player's party, each the
    // copy taken when this player accepted.
    virtual void OnExchangeDone(CParty& received, CParty& ownOffer, CParty& partyCopy) {
        (void)received;
        (void)ownOffer;
        (void)partyCopy;
    }
    virtual void SetOption(int32_t value) { (void)value; }
    virtual void Refresh() {}
    virtual void SaveState() {}
    // Empty: the screen has no tutorial.
    virtual std::string GetTutorialKey() { return {}; }

private:
    enum : int32_t { kNoButton = 0, kLeftButton = 1, kRightButton = 2 };

    // Offers an event to the listeners, then to the visible children (under
    // the point when there is one), until one handles it; answers the child
    // that handled it (none when a listener did or nobody).
    template <class Call>
    CWidget* Dispatch(const int32_t* point, Call call);
    // Offers a mouse event to the listeners, then to the child holding the
    // mouse when there is one, else to the visible children under the point,
    // until one handles it.
    template <class Call>
    CWidget* DispatchMouse(int32_t x, int32_t y, Call call);
    // A press: the child that takes it holds the mouse until that button's
    // release.
    template <class Call>
    void DispatchPress(int32_t button, int32_t x, int32_t y, Call call);
    // A release: to the holder of that button, which then lets go.
    template <class Call>
    void DispatchRelease(int32_t button, int32_t x, int32_t y, Call call);
    // The same for keys, to every visible child.
    template <class Call>
    void DispatchKey(Call call);

    std::vector<std::unique_ptr<CWidget>> m_children;
    std::vector<std::unique_ptr<CInputHandler>> m_listeners;
    // The child holding the mouse and the button it was pressed with.
    CWidget* m_holder = nullptr;
    int32_t m_heldButton = kNoButton;
};
