// Decryption of the package's configuration file: hexadecimal text holding DES (ECB) blocks.
// The stub only decrypts; the packaging tool encrypts.
#pragma once
#include <windows.h>

class DesCryptException {
 public:
  explicit DesCryptException(const char* message);
  const char* GetMessage() const { return message_; }

 private:
  char message_[1024];
};

class DesCipher {
 public:
  DesCipher();

  // Without the parity check any eight bytes are a key (DES ignores the parity bits).
  void SetParityCheck(bool on) { skip_parity_check_ = on ? 0 : 1; }
  // False when the parity check is on and a key byte has an even number of set bits.
  bool SetKey(const BYTE key[8]);
  // Decodes hexadecimal text of whole 8-byte blocks and decrypts every block; the result
  // (new[], `length_out` bytes) keeps whatever filled the last block. Throws DesCryptException
  // for text of another length, a non-hexadecimal character or a missing output.
  void DecryptHex(const char* text, BYTE** output, DWORD* length_out) const;
  void DecryptBlock(const BYTE in[8], BYTE out[8]) const;

 private:
  BYTE subkeys_[16][6];
  BYTE skip_parity_check_;
  BYTE key_set_;
};

// "0"-"9", "A"-"F", "a"-"f"; throws DesCryptException for anything else.
int DecodeHexDigit(char c);
// 1 when at least one of the eight bytes has an odd number of set bits.
int HasOddParityByte(const BYTE key[8]);
// The key of a package: the first eight bytes of `text` over the filler byte. Answers the
// parity test.
int BuildDesKey(const char* text, BYTE key[8]);
