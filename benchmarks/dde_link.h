// One DDEML conversation partner per process, as the DDE pair speaks it: a service
// that takes execute commands on a topic, and outgoing execute commands that are
// started asynchronously and waited for in an own message loop, so that the partner's
// nested answer is handled while this side waits (DDEML under Wine does not handle
// it inside a synchronous transaction).
#pragma once

#include <windows.h>
#include <ddeml.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

class DdeLink {
public:
    // Called for every execute command that arrives; true accepts it.
    using ExecuteHandler = std::function<bool(const std::string& command)>;

    DdeLink() = default;
    ~DdeLink();
    DdeLink(const DdeLink&) = delete;
    DdeLink& operator=(const DdeLink&) = delete;

    // Registers the service with the topic; one link per process.
    bool Serve(const std::string& service, const std::string& topic, ExecuteHandler onExecute);
    // One more service name for the same topic and handler.
    bool AlsoServe(const std::string& service);
    // Connects to service|topic, sends the command, waits for its acknowledgement and
    // disconnects; true on a positive acknowledgement in time.
    bool Execute(const std::string& service, const std::string& topic, const std::string& command,
                 DWORD timeoutMs = 5000);

private:
    DWORD instance_ = 0;
    std::vector<HSZ> services_;
};

}  // namespace bench
