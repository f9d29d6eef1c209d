#pragma once
// A Secret Service client that never shows a prompt. libsecret runs a prompt
// whenever the service asks for one (to unlock a keyring, to create a missing
// default keyring, to confirm a deletion); the application must not open such
// windows, least of all during a test, so this client dismisses the prompt
// and fails the call with the error below, which reads as "storage not
// accessible".

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

namespace kestrova::linux_platform {

// The message of the refused prompt (domain G_IO_ERROR, code
// G_IO_ERROR_PERMISSION_DENIED).
inline constexpr const char* kPromptRefusedMessage =
    "The keyring needs the user to unlock or confirm it, which this application does not ask for";

// The GType of the client; pass it to secret_service_open_sync.
GType quiet_secret_service_type();

}  // namespace kestrova::linux_platform
