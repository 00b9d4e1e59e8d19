/*
 * Draws 16 random bytes, stamps the fixed UUID bits over them and prints them as hex. Each call
 * seeds its own generator, so calls share no state.
 */
#include "Uuid.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>

std::string MakeUuid() {
    // A Mersenne Twister seeded over its whole state from the system's random device.
    std::array<std::uint32_t, std::mt19937::state_size> seed{};
    std::random_device device;
    std::generate(seed.begin(), seed.end(), std::ref(device));
    std::seed_seq sequence(seed.begin(), seed.end());
    std::mt19937 twister(sequence);

    std::uint8_t bytes[16];
    // Each 32-bit draw fills four bytes, lowest first, so four draws cover all 16.
    for (int word = 0; word < 4; ++word) {
        const std::uint32_t value = twister();
        for (int b = 0; b < 4; ++b)
            bytes[4 * word + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    // Keeps the low four random bits: 0xAB becomes 0x4B, so the third group starts with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}
