// Writes the list of Windows values and layouts that the values programs print, one per line
// ("name value", "sizeof(name) size align", "offsetof(name.field) offset"), at compile time where
// it can, so that a Windows build keeps the text in its program file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <type_traits>

namespace winapi_values {

constexpr std::size_t kValuesCapacity = 64 * 1024;

struct ValuesText {
  char chars[kValuesCapacity] = {};
  std::size_t length = 0;
};

class ValuesWriter {
 public:
  constexpr void Put(const char* text) {
    while (*text != 0) Char(*text++);
  }
  constexpr void Char(char c) {
    if (text_.length + 1 < kValuesCapacity) text_.chars[text_.length++] = c;
  }
  constexpr void Unsigned(unsigned long long value, int base = 10) {
    char digits[24] = {};
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    while (count > 0) Char(digits[--count]);
  }
  constexpr void Signed(long long value) {
    if (value < 0) {
      Char('-');
      Unsigned(0ull - static_cast<unsigned long long>(value));
    } else {
      Unsigned(static_cast<unsigned long long>(value));
    }
  }
  // An integer constant with its size and signedness, or a text constant.
  template <typename T>
  constexpr void Value(const char* name, const T& value) {
    Put(name);
    Char(' ');
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_enum_v<V>) {
      Number(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V>) {
      Number(value);
    } else if constexpr (std::is_array_v<V>) {
      Char('"');
      for (std::size_t i = 0; i + 1 < std::extent_v<V>; ++i) {
        const auto c = static_cast<unsigned long long>(value[i]);
        if (c >= 0x20 && c < 0x7F) {
          Char(static_cast<char>(c));
        } else {
          Put("\\x");
          Unsigned(c, 16);
        }
      }
      Char('"');
      Put(sizeof(value[0]) == 1 ? " narrow" : " wide");
    } else {
      static_assert(std::is_integral_v<V>, "an integer or a text constant");
    }
    Char('\n');
  }
  constexpr void Layout(const char* name, std::size_t size, std::size_t align) {
    Put("sizeof(");
    Put(name);
    Put(") ");
    Unsigned(size);
    Char(' ');
    Unsigned(align);
    Char('\n');
  }
  template <typename G>
  constexpr void Guid(const char* name, const G& guid) {
    Put(name);
    Put(" {");
    Unsigned(guid.Data1, 16);
    Char('-');
    Unsigned(guid.Data2, 16);
    Char('-');
    Unsigned(guid.Data3, 16);
    for (unsigned char b : guid.Data4) {
      Char('-');
      Unsigned(b, 16);
    }
    Put("}\n");
  }
  constexpr void Offset(const char* name, std::size_t offset) {
    Put("offsetof(");
    Put(name);
    Put(") ");
    Unsigned(offset);
    Char('\n');
  }
  constexpr const ValuesText& Text() const { return text_; }

 private:
  template <typename N>
  constexpr void Number(N value) {
    if constexpr (std::is_signed_v<N>) {
      Signed(value);
      Put(" signed");
    } else {
      Unsigned(value);
      Put(" unsigned");
    }
    Char(' ');
    Unsigned(sizeof(N));
  }

  ValuesText text_;
};

// The list that put writes, between the markers that the comparison looks for.
template <typename Put>
constexpr ValuesText Make(Put put) {
  ValuesWriter w;
  w.Put("@@winapi-values\n");
  put(w);
  w.Put("@@end\n");
  return w.Text();
}

inline int Print(const ValuesText& text) {
  std::fwrite(text.chars, 1, text.length, stdout);
  return 0;
}

}  // namespace winapi_values

// One entry each, named as the header names it.
#define VALUES_LAYOUT(w, type) (w).Layout(#type, sizeof(type), alignof(type))
#define VALUES_OFFSET(w, type, field) (w).Offset(#type "." #field, offsetof(type, field))
#define VALUES_CONST(w, name) (w).Value(#name, name)

// A values program's main, printing the list that put writes. The Windows build, which cannot run
// here, keeps the list, built at compile time, in the program file, where the comparison reads it.
#if defined(__MINGW32__)
#define VALUES_MAIN(put)                                                                       \
  [[gnu::used]] constexpr winapi_values::ValuesText kValuesText = winapi_values::Make(put); \
  int main() { return winapi_values::Print(kValuesText); }
#else
#define VALUES_MAIN(put) \
  int main() { return winapi_values::Print(winapi_values::Make(put)); }
#endif
