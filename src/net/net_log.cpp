#include "net/net_log.h"

void CNetLog::Write(const std::string& line) {
    if (!m_enabled) return;
    // Keep the log bounded: a long session must not grow it without limit.
    constexpr size_t kMaxLines = 10000;
    if (m_lines.size() >= kMaxLines) m_lines.erase(m_lines.begin(), m_lines.begin() + kMaxLines / 2);
    m_lines.push_back(line);
}

CNetLog& NetLog() {
    static CNetLog log;
    return log;
}
