// `morvelle-admin`: the operators' command for the cloud side of the game.
//
//   Server folder (on the server's machine):
//     setup-server --dir DIR [--host H] [--port P] [--cluster N] [--route-port P]
//         [--bucket-prefix P] [--websocket-port P] [--websocket-host H]
//         [--tls-cert FILE --tls-key FILE] [--allowed-origin ORIGIN]...
//     provision-device --server-dir DIR (--data-dir GAME_DATA | --device-id ID --out FILE)
//         [--reload]
//     revoke-device --server-dir DIR --device-id ID [--reload]
//     devices --server-dir DIR
//   The tree (as the administrator):
//     init                          create the buckets
//     create K...                   new positions, active; existing ones are left as they are
//     activate K... | deactivate K...   [--text: write "True"/"False" rather than true/false]
//     list [--json]                 every position and its state
//     claims [--json]               every claim: when, which position, which device (user name)
//     serve-claims [--seconds S]    run the claim service (needs --server-dir); several may run
//     watch [--seconds S]           print every change until stopped
//     push (--device ID | --all) --from TEXT [--title T] [--body B]
//     stray-keys [--delete]         keys of the buckets that are no part of the tree
//   Where the tree is, for those: --server-dir DIR (its address and administrator identity),
//   or --url URL --identity FILE [--bucket-prefix P], or --data-dir DIR (the embedded tree of
//   an offline installation; not while its game runs). K is a position number (3) or key
//   (position3). --timeout S bounds every wait for the server (default 5).
//
// Exit codes: 0 done; 2 bad input (the command line, or a file it names that cannot be read
// or is damaged: a server folder, an identity, a record); 1 the work failed (the server away
// or refusing, a write that does not complete, a store in use).
#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace morvelle {

/// Runs one command; `args` excludes the program name. Results go to `out`, messages to
/// `err`. `stop`, when given, ends `watch` once it turns true.
int RunAdminCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>* stop = nullptr);

}  // namespace morvelle
