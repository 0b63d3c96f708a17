#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"

#include <cstddef>
#include <string>

// Page encryption of database files. Every call enciphers as a cipher freshly keyed
// from the crypto info, starting from the same initial vector, so each buffer (a page
// or a byte range of one) is enciphered on its own and equal contents give equal
// ciphertext. Calls may run in several threads at once; each thread keeps the cipher
// it keyed last until the file that used it closes (ForgetPageCipher).

// Encrypt or decrypt size bytes in place; nothing happens for craNone.
// Unknown algorithm: EQLMException 10699 (encrypt) / 10700 (decrypt); unknown mode:
// 10701 / 10702.
void EncryptBuffer(const TQLMCryptoInfo& info, void* buffer, std::size_t size);
void DecryptBuffer(const TQLMCryptoInfo& info, void* buffer, std::size_t size);

// Wipes the ciphers that any thread keeps keyed from these settings; called as a
// database file that used them closes.
void ForgetPageCipher(const TQLMCryptoInfo& info) noexcept;
// What a database file does with its settings as it goes: forgets the ciphers
// keyed from them, then wipes them.
void ForgetAndWipeCryptoInfo(TQLMCryptoInfo& info) noexcept;
// How many threads keep a cipher keyed from these settings (for tests).
std::size_t HeldPageCipherCount(const TQLMCryptoInfo& info);

// Random filler for new pages of an encrypted database.
void FillRandomBytes(void* buffer, std::size_t size);

// The check block of a new database file (all zeros without encryption).
void BuildPasswordCheckBlock(const TQLMCryptoInfo& info, TQLMPasswordCheckBlock& block);
// Whether the crypto info's password or key opens a file with this block.
bool VerifyPasswordCheckBlock(const TQLMPasswordCheckBlock& block, const TQLMCryptoInfo& info);

// length characters in 1..255.
std::string MakeRandomText(int length);
