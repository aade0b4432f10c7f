// The option-card areas as text, the way firmview shows them to a person.
#include <cstdarg>
#include <cstdio>

#include "sim/firmware/optioncards.h"

namespace sim {

namespace {

// Renders an already decoded OptionCardView as indented text. FormatOptionCards walks the sensor
// area, then the data area, then the view's general problems, and hands each part to a helper that
// appends to the one output string through Line. Nothing is decoded or checked again here: marks
// such as present, untouched and check_ok decide what is printed, and problems found earlier
// appear as lines starting with "!".
void Line(std::string* out, int indent, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Indents by two spaces a level and adds the newline itself, so formats must not end in one. Text
// beyond 1023 characters is cut by vsnprintf, without overrunning the buffer.
void Line(std::string* out, int indent, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  out->append(static_cast<size_t>(indent) * 2, ' ');
  out->append(text);
  out->push_back('\n');
}

std::string FieldText(const DecodedField& f) {
  char text[64];
  if (f.value_type == kValueText) {
    std::string s = "\"";
    // Characters outside printable ASCII become '?', so a damaged text cannot break up the line
    // layout.
    for (char c : f.text) s += (c >= 0x20 && c < 0x7F) ? c : '?';
    return s + "\"";
  }
  if (f.value_type == kValueBytes) {
    std::string s;
    // Bytes are joined in stored order with colons: 00, 1A and 2B become "00:1A:2B". An empty
    // value gives an empty string.
    for (size_t i = 0; i < f.bytes.size(); ++i) {
      std::snprintf(text, sizeof(text), "%s%02X", i ? ":" : "", f.bytes[i]);
      s += text;
    }
    return s;
  }
  // Identifiers, flag words and error masks read better in hexadecimal.
  static const char* const kHex[] = {"PCIID",    "PCIDID",   "PCISSVID", "PCISSDID",
                                     "FEATFLAG", "LSOMAXOL", "PERRCAP",  "PERRUNCE",
                                     "PCORUMAK", "PERRCERR", "PCORMASK", "PERRARCR"};
  // Key names are padded with spaces while the table above holds them bare. For a name of spaces
  // only, npos + 1 wraps to 0 and leaves an empty string, which matches nothing.
  std::string name = f.name.substr(0, f.name.find_last_not_of(' ') + 1);
  for (const char* h : kHex)
    if (name == h) {
      // Two digits for each stored byte keep leading zeros and show the field's width: 0x1F in a
      // 2-byte field prints as 0x001F, in a 4-byte field as 0x0000001F.
      std::snprintf(text, sizeof(text), "0x%0*llX", static_cast<int>(2 * f.bytes.size()),
                    static_cast<unsigned long long>(f.number));
      return text;
    }
  std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(f.number));
  return text;
}

void Problems(std::string* out, int indent, const std::vector<std::string>& problems,
              const char* what) {
  for (const auto& p : problems) Line(out, indent, "! %s %s", what, p.c_str());
}

// Gathers "name=value" items into lines and prints the record's problems below them, so fields
// read before a record broke off are still shown.
void Record(std::string* out, int indent, const char* title, const DecodedRecord& r) {
  if (!r.present) {
    Line(out, indent, "%s: not written", title);
    return;
  }
  Line(out, indent, "%s (%s type %u instance %u):", title, r.tag.c_str(), r.type, r.instance);
  std::string line;
  for (const auto& f : r.fields) {
    std::string item = f.name;
    while (!item.empty() && item.back() == ' ') item.pop_back();
    item += "=" + FieldText(f);
    // The two spaces between items are not counted: 90 characters and an item of 6 still share a
    // line, which then has 98.
    if (line.size() + item.size() > 96) {
      Line(out, indent + 1, "%s", line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : "  ") + item;
  }
  // The loop prints a line only when the next item does not fit, so the last one is still waiting
  // here.
  if (!line.empty()) Line(out, indent + 1, "%s", line.c_str());
  Problems(out, indent + 1, r.problems, "record");
}

// The closing words depend on the problems list alone, so an entry added there by the decoder also
// takes them away. The problems follow one level deeper.
void Template(std::string* out, int indent, const char* title, const DecodedTemplate& t) {
  if (!t.present) {
    Line(out, indent, "%s template: not written", title);
    return;
  }
  Line(out, indent, "%s template: %s type %u, %u record(s), %u keys, records of %zu bytes%s", title,
       t.tag.c_str(), t.type, t.record_count, t.key_count, t.record_size,
       t.problems.empty() ? ", as the firmware expects" : "");
  Problems(out, indent + 1, t.problems, "template");
}

const char* StatusText(uint8_t status) {
  switch (status) {
    case kOcbbStatusIdentityTemplateFailed:
      return "identity template not written";
    case kOcbbStatusIdentityRecordFailed:
      return "identity record not written";
    case kOcbbStatusLopdTemplateFailed:
      return "a LOPD template not written";
    case kOcbbStatusIdentityWritten:
      return "identity and templates written";
    case kOcbbStatusRecordsWritten:
      return "data records written";
    default:
      return "unknown";
  }
}

// Only the two extremes of the word have a meaning here. Other values are named unexpected, and
// the caller prints the raw word beside this text.
const char* ReadyText(uint32_t ready) {
  if (ready == 0) return "firmware ready for records";
  if (ready == 0xFFFFFFFF) return "records complete / firmware busy";
  return "unexpected value";
}

// The line that opens a card of either area.
template <class Card>
void CardLine(std::string* out, const Card& c) {
  Line(out, 1, "card %u (key 0x%04X) slot %u, PCI bus %u device %u: %s", c.index, c.key, c.slot,
       c.bus, c.device, c.label.empty() ? "(no label)" : c.label.c_str());
}

}  // namespace

std::string FormatOptionCards(const OptionCardView& view) {
  std::string out;
  if (!view.sensor_area) {
    Line(&out, 0, "Option-card sensor area: none");
  } else {
    Line(&out, 0, "Option-card sensor area at 0x%llX: %zu card(s), update interval %u s",
         static_cast<unsigned long long>(view.sensor_area_address), view.sensor_cards.size(),
         view.sensor_interval);
    for (const auto& c : view.sensor_cards) {
      CardLine(&out, c);
      bool any = false;
      for (int s = 0; s < 3; ++s) {
        const auto& e = c.sensors[s];
        // An all-zero entry has not been written yet. Printed, it would show a wrong check word on
        // most slots, because bus and device go into the sum. The index s still counts it, so
        // later sensors keep their numbers.
        if (e.untouched) continue;
        any = true;
        // answering() is asked first, so it decides should both tests hold.
        const char* state = e.answering() ? "answering" : e.lost() ? "lost" : "unknown state";
        Line(&out, 2,
             "sensor %d: location %u, %u C (caution %u, maximum %u), status 0x%08X %s, valid %u, "
             "update %u, "
             "check word %s",
             s, e.location, e.temperature, e.caution, e.maximum, e.status, state, e.valid,
             e.counter, e.check_ok ? "ok" : "WRONG");
      }
      if (!any) Line(&out, 2, "no readings yet");
    }
  }

  if (!view.data_area) {
    Line(&out, 0, "Option-card data area: none");
  } else {
    Line(&out, 0, "Option-card data area at 0x%llX: %zu card(s), entries of %u bytes",
         static_cast<unsigned long long>(view.data_area_address), view.data_cards.size(),
         view.data_stride);
    for (const auto& c : view.data_cards) {
      CardLine(&out, c);
      Line(&out, 2, "ready word 0x%08X (%s)", c.ready, ReadyText(c.ready));
      // One written part is enough to show the card in full, with the missing parts named. Ports
      // and functions alone do not count as written.
      bool written = c.descriptor_written || c.identity_template.present || c.identity.present ||
                     c.power.present;
      if (!written) {
        Line(&out, 2, "no readings yet");
        continue;
      }
      // For a card with only a status the descriptor line gives way to this explanation, and the
      // descriptor's problems are not listed.
      if (c.status_only) {
        Line(&out, 2, "card status %u (%s), without identity or templates:", c.descriptor.status,
             StatusText(c.descriptor.status));
        Line(&out, 3,
             "the card's family cannot open it, so the service wrote its data records alone");
      } else {
        if (c.descriptor_written)
          Line(&out, 2, "descriptor: data update interval %u s, card status %u (%s)",
               c.descriptor.interval_seconds, c.descriptor.status, StatusText(c.descriptor.status));
        else
          Line(&out, 2, "descriptor: not written");
        Problems(&out, 3, c.descriptor_problems, "descriptor");
      }
      // Without a descriptor there are no templates to show; a card whose family opened it but
      // whose templates are missing shows each one.
      if (!c.status_only || c.identity_template.present || c.power_template.present ||
          c.port_template.present || c.function_template.present) {
        Template(&out, 2, "identity", c.identity_template);
        Template(&out, 2, "port-power", c.power_template);
        Template(&out, 2, "port", c.port_template);
        Template(&out, 2, "function", c.function_template);
      }
      // A status-only card shows its identity record only if one is there, while port power, ports
      // and functions are printed for it too, as "not written" where absent.
      if (!c.status_only || c.identity.present) Record(&out, 2, "identity", c.identity);
      Record(&out, 2, "port power", c.power);
      // Numbers come from the position in the list, not from the record's instance, which Record
      // prints itself. The temporary title lives until the call returns, so its c_str() stays
      // valid.
      for (size_t p = 0; p < c.ports.size(); ++p)
        Record(&out, 2, ("port " + std::to_string(p)).c_str(), c.ports[p]);
      for (size_t f = 0; f < c.functions.size(); ++f)
        Record(&out, 2, ("function " + std::to_string(f)).c_str(), c.functions[f]);
    }
  }
  // Problems of the view as a whole come last and without indent, even when neither area exists.
  for (const auto& p : view.problems) Line(&out, 0, "! %s", p.c_str());
  return out;
}

}  // namespace sim
