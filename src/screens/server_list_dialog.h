#pragma once
// The box that fetches the list of public games from the master server: it
// shows a progress bar while the reply arrives, hands the finished reply to
// the client session and closes with its base code | 2, as its Cancel button
// does. A failed connection closes it without a change.
#include <cstdint>
#include <memory>
#include <string>

#include "net/net_address.h"
#include "screens/message_box.h"

class CServerListRequest;
class IConnectionSession;

class CServerListDialog : public CMessageBox {
public:
    CServerListDialog(CInterface3D* owner, IScreenServices& services, IConnectionSession& session,
                      const std::string& titleKey, const char* messageKey, int32_t base, const CNetAddress& master,
                      int32_t identity);
    ~CServerListDialog() override;

    void Build() override;
    void Close() override;
    void Update() override;

    // The share of the reply received so far (0 until its length arrived).
    float GetProgress() const { return m_progress; }
    const CServerListRequest* GetQuery() const { return m_query.get(); }

private:
    IConnectionSession& m_session;
    std::unique_ptr<CServerListRequest> m_query;
    CI3DFigure* m_bar = nullptr;
    float m_progress = 0.0f;
    bool m_done = false;
};
