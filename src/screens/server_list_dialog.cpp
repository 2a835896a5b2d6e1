/*
 * Runs one server list request behind a message box. The constructor writes the identity into the
 * request, Build adds the bar, and Update moves the bar, polls and passes a complete reply to the
 * session. Success and a closed connection both end with the cancel code, so that code does not
 * tell them apart.
 */
#include "screens/server_list_dialog.h"

#include <algorithm>

#include "net/client_session.h"
#include "net/server_list_request.h"
#include "screens/connection_session.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"

namespace {

constexpr float kBarDepth = 2.5f;
constexpr float kServerScale = 100.0f;

} // namespace

CServerListDialog::CServerListDialog(CInterface3D* owner, IScreenServices& services, IConnectionSession& session,
                                     const std::string& titleKey, const char* messageKey, int32_t base,
                                     const CNetAddress& master, int32_t identity)
    : CMessageBox(owner, services, titleKey, messageKey, base, kCancel, 1),
      m_session(session),
      m_query(std::make_unique<CServerListRequest>(master)) {
    // The identity goes out lowest byte first: 0x01020304 becomes 04 03 02 01. The unsigned copy
    // keeps the shifts free of sign bits.
    const auto id = static_cast<uint32_t>(identity);
    m_query->request = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                        static_cast<uint8_t>(id >> 24)};
}

CServerListDialog::~CServerListDialog() = default;

void CServerListDialog::Build() {
    CMessageBox::Build();
    m_bar = AddFigure(std::string());
    if (m_bar) {
        m_bar->CreateRect(kBarDepth, kServerScale, 220, 280, 225, 300, 0, 0, 0, 0);
        m_bar->SetTexture(nullptr);
        m_bar->SetTint(0xA0 / 255.0f, 0x68 / 255.0f, 0.0f);
    }
}

void CServerListDialog::Close() {
    m_query.reset();
    m_bar = nullptr;
    CMessageBox::Close();
}

void CServerListDialog::Update() {
    CMessageBox::Update();
    // m_done keeps a finished reply from being added twice if Update runs again before Close drops
    // the request.
    if (!m_query || m_done) return;
    m_progress = std::clamp(CClientSession::MasterListProgress(m_query->reply), 0.0f, 1.0f);
    // The right edge runs from 225 to 580; half the reply puts it at 402.5.
    if (m_bar) m_bar->CreateRect(kBarDepth, kServerScale, 220, 280, 225 + 355 * m_progress, 300, 0, 0, 0, 0);
    const CServerListRequest::State state = m_query->Poll();
    if (state == CServerListRequest::kComplete) {
        m_session.AddListedServers(m_query->reply);
        m_done = true;
        m_interface->CloseScreen(m_base | kCancel);
    } else if (state == CServerListRequest::kClosed) {
        m_done = true;
        m_interface->CloseScreen(m_base | kCancel);
    }
}
