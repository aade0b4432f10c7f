// The video chip's place in the machine: its description keys and their checks, its
// registration, its state file (shared by the machine's processes) and its windows attached to
// physical memory (frame buffer at bar0, registers at bar1).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/hw/interrupt_lines.h"
#include "sim/hw/models/video_chip.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// This runs as the model's check when a description is validated. It sets minimum sizes only: a
// larger BAR passes, and Attach later maps just the part that the chip decodes.
void CheckVideoChipFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& fb = f.bars[0];
  const pci::BarDescription& regs = f.bars[1];
  if (!fb.present || fb.kind == PciBarKind::kIo || fb.size < vchip::kFrameBufferBarBytes)
    pci::Fail(f.section, "model",
              "the video-chip model needs bar0 as a memory BAR of 16M (frame buffer)");
  if (!regs.present || regs.kind == PciBarKind::kIo || regs.size < vchip::kApertureBytes)
    pci::Fail(f.section, "model",
              "the video-chip model needs bar1 as a memory BAR of at least 16K (registers)");
  // The parsed settings are dropped, since the call is made for its complaints about bad key
  // values. The VideoChipModels constructor parses the same keys again for use.
  ReadVideoChipSettings(f);
}

// The constant exists for its initializer, which registers the model during static initialization.
// The key list has to match the names that ReadVideoChipSettings reads, so a new setting needs a
// change in both places.
const bool kVideoChipRegistered = RegisterDeviceModel({
    .name = kVideoChipModel,
    .keys = {"video_memory", "monitor", "edid", "bios", "engine", "strict"},
    .check = CheckVideoChipFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<VideoChipModels>(machine, functions);
    },
});

// The chip's timer thread waits on the machine's clock as the platform's own threads do, so that
// virtual time stops at each retrace that can raise an interrupt.
VideoChipWaits MachineClockWaits() {
  VideoChipWaits w;
  w.start_thread = [](std::function<void()> body) {
    // The reservation is made in the spawning thread, while the closure is built, so the clock
    // knows of the new thread before it first runs. The lambda is mutable because the reservation
    // is moved out into the scope that lasts as long as the body.
    return std::thread([reservation = Clock::ReserveThread(), body = std::move(body)]() mutable {
      Clock::ThreadScope counted(std::move(reservation));
      body();
    });
  };
  // One key for every chip's timer thread: each wakes only for a change of the chips' timers.
  static const char timers = 0;
  // ready() is evaluated with the wait mutex held, and again after each wake, because the shared
  // key means a wake may have been meant for another chip. A true result from WaitForChange ends
  // the wait even though ready() is still false, so the caller has to look at its own state
  // afterwards.
  w.wait = [](uint64_t deadline_ns, const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(WaitMutex());
    while (!ready())
      if (WaitForChange(lock, deadline_ns, &timers)) return;
  };
  w.wake = [] { NotifyWaiters(&timers); };
  return w;
}

// The name depends on the PCI location alone, so processes that share a state directory meet in
// the same file and two chips never collide. Bus 1, device 0, function 0 gives
// video_chip-01-00-0.state.
std::string VideoChipStateName(const PciLocation& at) {
  char name[64];
  std::snprintf(name, sizeof name, "video_chip-%02x-%02x-%x.state", at.bus, at.device, at.function);
  return name;
}

}  // namespace

// Keys that are absent leave the defaults of VideoChipSettings in place.
VideoChipSettings ReadVideoChipSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  VideoChipSettings s;
  if (auto text = r.Text("video_memory")) {
    // Each accepted size is a power of two, and must stay so: picture capture wraps addresses with
    // memory_bytes - 1, which for 4M is the mask 0x3FFFFF.
    if (*text == "2M")
      s.memory_bytes = 2u << 20;
    else if (*text == "4M")
      s.memory_bytes = 4u << 20;
    else if (*text == "8M")
      s.memory_bytes = 8u << 20;
    else if (*text == "16M")
      s.memory_bytes = 16u << 20;
    else
      r.Fail("video_memory", "'" + *text + "' is not 2M, 4M, 8M or 16M");
  }
  s.monitor = r.Flag("monitor", true);
  if (auto text = r.Text("edid")) {
    static const char* const kKinds[] = {"1.3",          "1.2",    "digital", "interlaced",
                                         "bad-checksum", "silent", "sda-low"};
    if (std::find(std::begin(kKinds), std::end(kKinds), *text) == std::end(kKinds))
      r.Fail("edid", "'" + *text +
                         "' is not 1.3, 1.2, digital, interlaced, bad-checksum, silent or sda-low");
    s.edid = *text;
  }
  if (auto text = r.Text("bios")) {
    static const char* const kKinds[] = {"standard",     "second-pins", "bad-pins",
                                         "pointer-pins", "no-pcir",     "none"};
    if (std::find(std::begin(kKinds), std::end(kKinds), *text) == std::end(kKinds))
      r.Fail("bios", "'" + *text +
                         "' is not standard, second-pins, bad-pins, pointer-pins, no-pcir or none");
    s.bios = *text;
  }
  if (auto text = r.Text("engine")) {
    unsigned seed = 1;
    // The trailing %c catches leftover text: "lazy 7" converts one item and is accepted here,
    // while "lazy 7 prompt" converts two and falls through to the next form. Plain "lazy" never
    // reaches sscanf and keeps seed 1.
    char extra = 0;
    if (*text == "eager") {
      s.lazy_engine = false;
    } else if (*text == "lazy" || std::sscanf(text->c_str(), "lazy %u %c", &seed, &extra) == 1) {
      s.lazy_engine = true;
      s.engine_seed = seed;
    } else if (int used = 0;
               std::sscanf(text->c_str(), "lazy %u prompt%n", &seed, &used) == 1 &&
               static_cast<size_t>(used) == text->size()) {
      // %n is stored only once the whole word "prompt" has matched, and is not counted in the
      // result. For "lazy 7 prompt" it is 13, the text's length; "lazy 7 pro" leaves it 0 and
      // "lazy 7 prompts" is one longer, so both are rejected.
      s.lazy_engine = true;
      s.engine_seed = seed;
      s.prompt_interrupts = true;
    } else {
      r.Fail("engine", "'" + *text + "' is not eager, lazy, lazy <seed> or lazy <seed> prompt");
    }
  }
  s.strict = r.Flag("strict", false);
  return s;
}

// Kinds without a branch here, such as "1.3", "silent" and "sda-low", return the default options.
EdidOptions VideoChipEdidOptions(const std::string& kind) {
  EdidOptions o;
  if (kind == "1.2") {
    o.revision = 2;
  } else if (kind == "digital") {
    o.digital = true;
  } else if (kind == "interlaced") {
    // The coordinated video timing of 1920 x 1080 interlaced at 60 fields a second (82 MHz).
    EdidDetailedTiming t;
    // A line is 1920 + 64 + 192 + 256 = 2432 pixels, about 33.7 kHz at this clock. The height is
    // that of the full frame but the vertical blanking is per field: 540 + 3 + 5 + 14 = 562 lines,
    // about 60 fields a second.
    t.clock_khz = 82000, t.width = 1920, t.h_front = 64, t.h_sync = 192, t.h_back = 256;
    t.height = 1080, t.v_front = 3, t.v_sync = 5, t.v_back = 14;
    t.interlaced = true, t.h_positive = false, t.v_positive = true;
    o.detailed.push_back(t);
  } else if (kind == "bad-checksum") {
    o.bad_checksum = true;
  }
  return o;
}

// Only the state files are opened and the chips built here; nothing touches the bus or physical
// memory until Attach.
VideoChipModels::VideoChipModels(Machine& machine,
                                 const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  for (const auto& f : functions) {
    const VideoChipSettings settings = ReadVideoChipSettings(f);
    const std::string path = machine.StatePath(VideoChipStateName(f.location));
    // One file holds the chip's state and its video memory, so both are shared through a single
    // mapping.
    const size_t bytes = VideoChip::kStateBytes + settings.memory_bytes;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    // The first process to open the machine sizes the file and resets the chip.
    ::flock(fd, LOCK_EX);
    struct stat st {};
    // Any size mismatch counts as fresh, not just a new empty file: changing video_memory from 4M
    // to 8M resizes the file and resets the chip. The lock is held until the chip is constructed,
    // so a second process finds the right size and does not reset a chip in use.
    bool fresh = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) != bytes;
    if (fresh && ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot size " + path + ": " + std::strerror(errno));
    }
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
      ::close(fd);
      throw std::runtime_error("cannot map " + path + ": " + std::strerror(errno));
    }
    Mapped m;
    m.base = static_cast<uint8_t*>(base);
    m.bytes = bytes;
    // The callback keeps a reference to the machine's clock, which therefore has to outlive the
    // chip.
    m.chip = std::make_unique<VideoChip>(
        m.base, settings, [&clock] { return clock.NowNanoseconds(); }, fresh);
    m.chip->SetWaits(MachineClockWaits());
    ::flock(fd, LOCK_UN);
    // The descriptor is left open after mapping because the chip is handed it here.
    m.chip->SetViewFile(fd);
    // Moving the entry leaves the chip itself where it is on the heap, so pointers to it, such as
    // those Attach hands out, stay valid.
    chips_.emplace(f.location, std::move(m));
  }
}

VideoChipModels::~VideoChipModels() {
  for (auto& [at, m] : chips_) {
    // The chip works directly on the mapping, so it has to be gone before the memory is unmapped.
    m.chip.reset();
    ::munmap(m.base, m.bytes);
  }
}

// Returns true once every chip is found and both its BARs are mapped. Until then it can be called
// again, for example after the BARs have been assigned addresses, and it skips mappings and
// handlers that are already in place.
bool VideoChipModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  auto place = [&](const PciLocation& at, unsigned index, MmioHandler* handler, uint64_t size) {
    auto bar = bus.Bar(at, index);
    if (!bar || bar->address == 0) return false;
    uint64_t base = 0;
    // A BAR mapped by an earlier, partly successful call counts as placed and is not added twice.
    if (memory.FindMmio(bar->address, &base) == handler) return true;
    return memory.AddMmio(bar->address, std::min<uint64_t>(bar->size, size), handler);
  };
  for (auto& [at, m] : chips_) {
    if (!bus.Find(at)) {
      ok = false;
      continue;
    }
    // place() stands on the left of && so that it runs even when ok is already false; one failure
    // does not keep the remaining windows from being mapped.
    ok = place(at, 0, &m.chip->FrameBuffer(), vchip::kFrameBufferBarBytes) && ok;
    ok = place(at, 1, &m.chip->Registers(), vchip::kApertureBytes) && ok;
    if (auto fb = bus.Bar(at, 0)) m.chip->SetFrameBufferAddress(fb->address);
    m.chip->SetBus([&memory](uint64_t address, void* data, size_t length, bool write) {
      return write ? memory.Write(address, data, length) : memory.Read(address, data, length);
    });
    // The chip's interrupt line: the one its configuration register 0x3C names (the firmware's
    // assignment), asserted while an enabled status bit is set.
    const uint32_t pin = bus.ReadConfig(at, pcicfg::kInterruptPin, 1) & 0xFF;
    const uint32_t line = bus.ReadConfig(at, pcicfg::kInterruptLine, 1) & 0xFF;
    if (pin != 0 && line != 0xFF) {
      InterruptLines& lines = machine_.Get<InterruptLines>();
      VideoChip* chip = m.chip.get();
      lines.AttachSource(line, InterruptTrigger::kLevel,
                         [chip] { return chip->InterruptAsserted(); });
      // The listener carries no level. It only names the line that may have changed, and the level
      // comes from the source attached above.
      chip->SetInterruptListener([&lines, line] { lines.Signal(line); });
    }
    // The bus receives a raw pointer for four separate ranges, so the handler is created once and
    // owned by the chip's entry.
    if (!m.config) {
      m.config = std::make_unique<ConfigRegisters>(*m.chip, bus, at);
      bus.SetConfigHandler(at, 0x30, 4, m.config.get());
      bus.SetConfigHandler(at, 0x40, 0x20, m.config.get());
      bus.SetConfigHandler(at, 0x84, 4, m.config.get());
      bus.SetConfigHandler(at, 0xF8, 4, m.config.get());
    }
  }
  // The first chip is the machine's VGA-compatible display: it decodes the legacy VGA ports, its
  // BIOS is shadowed at 0xC0000 and it claims the legacy memory window at 0xA0000, as a PC's
  // chipset routes that window to the VGA device in place of the RAM beneath it.
  if (ok && !vga_ports_ && !chips_.empty()) {
    VideoChip& first = *chips_.begin()->second.chip;
    vga_ports_ = std::make_unique<VgaPorts>(first);
    // A refused port range drops its handler but does not make Attach fail. The ranges are 0x3C0
    // to 0x3DF here and 0x3B0 to 0x3BF below.
    if (!machine_.Get<IoPortSpace>().AddPorts(0x3C0, 32, vga_ports_.get())) vga_ports_.reset();
    mono_ports_ = std::make_unique<MonoPorts>(first);
    if (!machine_.Get<IoPortSpace>().AddPorts(0x3B0, 16, mono_ports_.get())) mono_ports_.reset();
    const std::vector<uint8_t>& bios = first.BiosImage();
    if (!bios.empty() && memory.RamPointer(0xC0000, bios.size()))
      memory.Write(0xC0000, bios.data(), bios.size());
    memory.ClaimWindow(0xA0000, 0x20000, &first.LegacyWindow());
  }
  attached_ = ok;
  return ok;
}

void VideoChipModels::ConfigRegisters::ConfigWrite(uint16_t offset, uint32_t value) {
  // The ROM decoder compares its address with the frame-buffer BAR as it is programmed now.
  if (auto fb = bus_.Bar(at_, 0)) chip_.SetFrameBufferAddress(fb->address);
  chip_.ConfigWrite(offset, value);
}

// Bit 0 of the VGA miscellaneous output register, read back at 0x3CC, moves the CRTC ports: clear
// puts them at 0x3B4, 0x3B5 and 0x3BA. Those offsets are forwarded to their colour twins, so 0x3B4
// reads what 0x3D4 would.
uint32_t VideoChipModels::MonoPorts::Read(uint16_t offset, unsigned size) {
  const bool mono = (chip_.ReadRegister(vchip::kVgaBase + 0x0C, 1) & 1) == 0;
  // Undecoded reads give all ones at the access width, 0xFF for one byte. Four bytes are handled
  // apart because shifting a 32-bit value by 32 is undefined.
  if (!mono || (offset != 4 && offset != 5 && offset != 0xA))
    return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  return static_cast<uint32_t>(chip_.ReadRegister(vchip::kVgaBase + 0x10 + offset, size));
}

// Only the CRTC index and data ports accept writes. Offset 0xA is readable but not forwarded here,
// and other writes are dropped silently.
void VideoChipModels::MonoPorts::Write(uint16_t offset, unsigned size, uint32_t value) {
  const bool mono = (chip_.ReadRegister(vchip::kVgaBase + 0x0C, 1) & 1) == 0;
  if (mono && (offset == 4 || offset == 5))
    chip_.WriteRegister(vchip::kVgaBase + 0x10 + offset, size, value);
}

// Null means that no chip sits at that location. The pointer stays owned by this object.
VideoChip* VideoChipModels::Find(const PciLocation& at) {
  auto it = chips_.find(at);
  return it == chips_.end() ? nullptr : it->second.chip.get();
}

// This is the same chip that Attach makes the VGA display; null when there are none.
VideoChip* VideoChipModels::First() {
  return chips_.empty() ? nullptr : chips_.begin()->second.chip.get();
}

VideoChipModels* FindVideoChipModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<VideoChipModels>(kVideoChipModel);
}

}  // namespace sim
