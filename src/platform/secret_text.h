// A text buffer for key material: its bytes are wiped when it goes, on every path.
#pragma once

#include <sodium.h>

#include <string>

class SecretText {
public:
    SecretText() = default;
    ~SecretText() { sodium_memzero(text_.data(), text_.size()); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string& str() { return text_; }
    const std::string& str() const { return text_; }

private:
    std::string text_;
};
