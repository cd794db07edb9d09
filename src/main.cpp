// tallyhook: claims this node for the user's mask. One pass from the command line to the status.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "args.h"
#include "claim_report.h"
#include "console.h"
#include "key_file.h"
#include "mask.h"
#include "platform/os.h"
#include "platform/ss58.h"
#include "rotation.h"

namespace {

// Descriptors 0-2 are opened on /dev/null when closed, so that no file the run opens can take
// their place and receive the report.
void ensure_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) std::abort();
    }
}

// One key road, chosen by the run's one existence test and --rotate; it says what it did.
VoteKey take_key_road(const Args& args) {
    if (!key_file_exists(args.key_file)) {
        return {mint_new_key_file(args.key_file), KeyState::created};
    }
    if (!args.rotate) return {load_vote_key(args.key_file), KeyState::reused};
    return rotate_vote_key(args.key_file, args.force);
}

void run(int argc, char** argv) {
    const Args args = parse_args(argc, argv);
    set_default_address_format(NETWORK_PREFIX);
    const MaskKey mask_key = check_mask_address(args.mask);

    const VoteKey vote_key = take_key_road(args);

    const BindMessage bind_message = build_bind_message(mask_key);
    const sr25519::Signature proof = sign_bind_message(vote_key.key_pair, bind_message);
    print_claim_report(args.key_file, vote_key.state, mask_key, vote_key.key_pair.public_key(),
                       proof);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any key is read: a signal or an abort must not leave the secret in a core file.
    if (!os::forbid_core_dumps()) std::abort();
    ensure_standard_descriptors();
    ::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit then fails with EFBIG and is reported, instead of the
    // signal killing the run silently with a partial backup or key file.
    ::signal(SIGXFSZ, SIG_IGN);
    int status = console::kStatusOk;
    try {
        run(argc, argv);
    } catch (const console::RunEnd& end) {
        status = end.status;
    }
    os::let_leak_checker_attach();
    return status;
}
