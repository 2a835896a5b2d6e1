#pragma once
// The network log: a process-wide text log that records nothing until a
// network session switches it on. Link protocol errors, refused logins and
// traffic traces go here. Tests read it back.
#include <string>
#include <vector>

class CNetLog {
public:
    void Enable(bool on) { m_enabled = on; }
    bool IsEnabled() const { return m_enabled; }
    void Write(const std::string& line);
    const std::vector<std::string>& GetLines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

private:
    bool m_enabled = false;
    std::vector<std::string> m_lines;
};

CNetLog& NetLog();
