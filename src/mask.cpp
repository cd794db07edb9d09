/*
 * Decodes the trimmed mask text into an address and hands back its 32-byte key, accepting only
 * this network's prefix or the generic one. Each refusal goes through console::fail with
 * kWhereFrom as its second line.
 */
#include "mask.h"

#include <string>
#include <variant>

#include "console.h"
#include "platform/ss58.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kWhereFrom =
    "    it is the address you copied when you created your mask in the browser.";

}  // namespace

MaskKey check_mask_address(std::string_view mask_text) {
    const auto decoded = decode_address(utf8::trim_white_space(mask_text));
    if (const auto* error = std::get_if<AddressError>(&decoded)) {
        const std::string first = "  x that does not look like a mask address: " +
                                  std::string(address_error_text(*error));
        console::fail(console::kStatusError, {first, kWhereFrom});
    }
    const auto& address = std::get<DecodedAddress>(decoded);
    // A generic-prefix address is accepted alongside this network's own prefix; any other prefix
    // is refused, and its number is shown.
    if (address.prefix != NETWORK_PREFIX && address.prefix != GENERIC_PREFIX) {
        const std::string first = "  x that address belongs to another network (format " +
                                  std::to_string(address.prefix) + "), not to Velmorant.";
        console::fail(console::kStatusError, {first, kWhereFrom});
    }
    return address.key;
}
