// The fixed control ids of frmServer and frmClient, which the tests and the demo use too.
#pragma once

namespace calculation {

namespace server_ids {
constexpr int kLstInfo = 101;
constexpr int kPicDDE = 102;
}  // namespace server_ids

namespace client_ids {
constexpr int kTxtNumber = 101;
constexpr int kCmdGo = 102;
constexpr int kLstInfo = 103;
constexpr int kPicDDE = 104;
}  // namespace client_ids

}  // namespace calculation
