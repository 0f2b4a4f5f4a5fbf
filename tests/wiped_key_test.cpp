// The key schedules of a run are wiped when its cipher goes out of scope:
// each cipher's holder, keyed, then destroyed in storage the test owns, so
// that its bytes can be read after the object's life ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>

#include "ciphers/rc4/rc4.h"
#include "core/container/block_ciphers.h"

namespace zarvelo {
namespace {

constexpr std::array<std::uint8_t, 32> kKeyBytes = {
    0x3B, 0x91, 0x07, 0xE4, 0x5C, 0xA8, 0x12, 0x6F, 0xD3, 0x20, 0x8E, 0x74, 0xB9, 0x45, 0xF1, 0x0A,
    0x66, 0xCD, 0x29, 0x97, 0x58, 0xE2, 0x1B, 0x83, 0xAF, 0x34, 0x70, 0xC6, 0x0D, 0x9A, 0x52, 0xEB,
};

template <class Holder>
void SetKeyOf(Holder& holder)
{
    const std::span<const std::uint8_t> bytes(kKeyBytes);
    if constexpr (std::is_same_v<Holder, WipedKey<Rc4State>>) {
        Rc4SetKey(holder.key, bytes);
    } else if constexpr (std::is_same_v<typename Holder::KeyMaterial, std::span<const std::uint8_t>>) {
        holder.SetKey(bytes, Direction::Decrypt);
    } else {
        typename Holder::KeyMaterial material;
        std::copy_n(kKeyBytes.begin(), material.size(), material.begin());
        holder.SetKey(material, Direction::Decrypt);
    }
}

template <class Holder>
void ExpectWipedWhenDestroyed(const char* name)
{
    alignas(Holder) unsigned char storage[sizeof(Holder)];
    Holder* holder = new (storage) Holder;
    SetKeyOf(*holder);
    const std::size_t offset = std::size_t(reinterpret_cast<unsigned char*>(&holder->key) - storage);
    const std::span<const unsigned char> key(storage + offset, sizeof holder->key);
    const auto zeros = [&] { return std::size_t(std::count(key.begin(), key.end(), 0)); };
    ASSERT_LT(zeros(), key.size()) << name << ": the keyed schedule is all zero, so a wipe would not show";
    holder->~Holder();
    // The storage outlives the object; the barrier keeps the compiler from
    // taking its bytes for dead once the object's life ended.
    asm volatile("" : : "r"(storage) : "memory");
    EXPECT_EQ(zeros(), key.size()) << name << ": " << key.size() - zeros() << " of " << key.size()
                                   << " bytes survived the destructor";
}

TEST(WipedKey, EveryCiphersScheduleIsZeroAfterItsDestructor)
{
    ExpectWipedWhenDestroyed<BlowfishCipher<Direction::Decrypt>>("Blowfish");
    ExpectWipedWhenDestroyed<DesCipher>("DES");
    ExpectWipedWhenDestroyed<GostCipher>("GOST");
    ExpectWipedWhenDestroyed<IdeaCipher>("IDEA");
    ExpectWipedWhenDestroyed<LokiCipher>("Loki91");
    ExpectWipedWhenDestroyed<WipedKey<Rc4State>>("RC4");
}

}  // namespace
}  // namespace zarvelo
