// Loading a 1 MB package-like document: the installers' XML reader (the stub's build) against raw
// expat (the same 16-bit build) with empty handlers. Goal: at most 1.3 times. Text built from
// many pieces (a CDATA section of short lines, 256 KB and 1 MB) must cost time linear in its size.
#include <benchmark/benchmark.h>

#include <string>

#define XML_UNICODE
#include <expat.h>

#include "sim/testing/machine_folder.h"
#include "zpkxml.h"

namespace {

// The size is tested before each record, so the text ends up at least `size` bytes long, over by
// at most one record plus the closing tag. The &amp; makes expat hand over each description in
// several pieces.
std::string PackageDocument(size_t size) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zpk_package version=\"2.0.1.0\">";
  for (int i = 0; doc.size() < size; ++i) {
    std::string n = std::to_string(i);
    doc +=
        "<supported_devices_and><supported_device type=\"pci\">"
        "<supported_device_data name=\"ven\">8086</supported_device_data>"
        "<supported_device_data name=\"dev\">" +
        n +
        "</supported_device_data>"
        "</supported_device><description_xlate lang=\"en\">Device number " +
        n + " of the package &amp; its driver</description_xlate></supported_devices_and>\n";
  }
  return doc + "</zpk_package>\n";
}

// Expat reports each line and its newline separately: 1 MB is about 62,000 lines, so some 124,000
// pieces for one element's text.
std::string CdataDocument(size_t size) {
  std::string doc = "<a><![CDATA[";
  for (int i = 0; doc.size() < size; ++i) doc += "short line " + std::to_string(i) + "\n";
  return doc + "]]></a>";
}

void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}
void XMLCALL NoCdata(void*) {}

// The machine is built on the first call and shared by later runs. One reader serves all
// iterations, so its construction is not timed.
void Reader(benchmark::State& state, const std::string& doc) {
  static simtest::MachineFolder machine("bench-xml", simtest::MachineDescription());
  CZpkXMLReader reader;
  for (auto _ : state)
    if (reader.LoadBuffer(doc.data(), static_cast<DWORD>(doc.size())) != ZPKXML_LOADED)
      state.SkipWithError("not loaded");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_XmlReaderLoad(benchmark::State& state) {
  Reader(state, PackageDocument(1 << 20));
}
BENCHMARK(BM_XmlReaderLoad)->Unit(benchmark::kMillisecond);

void BM_RawExpatParse(benchmark::State& state) {
  const std::string doc = PackageDocument(1 << 20);
  for (auto _ : state) {
    // A parser takes one document unless it is reset, so creating and freeing it belong to the
    // timed work.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    XML_SetCdataSectionHandler(parser, NoCdata, NoCdata);
    // The final 1 marks the last buffer, which makes expat report an unfinished document as an
    // error.
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("not parsed");
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RawExpatParse)->Unit(benchmark::kMillisecond);

void BM_XmlReaderCdataLines(benchmark::State& state) {
  Reader(state, CdataDocument(static_cast<size_t>(state.range(0))));
}
// Linear cost shows as equal bytes per second at both sizes: four times the text takes four times
// as long, where quadratic joining would take sixteen.
BENCHMARK(BM_XmlReaderCdataLines)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
