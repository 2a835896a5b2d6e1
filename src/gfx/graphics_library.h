#pragma once
// The graphics libraries the device loads by name: "2VuzoRIV.dll", the 2D
// graphics processor with its export "GetGraphicsProcessor", and
// "3DidUZI.dll", the transform pipeline with its export "GetTLPipeline". They are part of
// this program, so loading one finds it in a table of built-in libraries: a
// name matches when its last path component (after '\' or '/') equals the
// library's name, letters compared without case. Tests replace the table to
// make a library or an export go missing.
#include <string>
#include <utility>
#include <vector>

class IGraphicsProcessor;
class ITLPipeline;

// A loaded library; stays valid until FreeGraphicsLibrary.
struct SGraphicsLibrary;

// The untyped entry point an export is handed out as; callers cast it to the
// export's own type.
using GraphicsLibraryExport = void (*)();
// The type of "GetGraphicsProcessor".
using GetGraphicsProcessorExport = IGraphicsProcessor* (*)();
// The type of "GetTLPipeline".
using GetTLPipelineExport = ITLPipeline* (*)();

// Null when no library of that name is built in.
SGraphicsLibrary* LoadGraphicsLibrary(const std::string& name);
// Null when the library has no export of that name (exact, with case).
GraphicsLibraryExport GetGraphicsLibraryExport(const SGraphicsLibrary* library, const std::string& exportName);
void FreeGraphicsLibrary(SGraphicsLibrary* library);

// The process-wide instance the processor library hands out.
IGraphicsProcessor* GetGraphicsProcessor();

struct SGraphicsLibraryEntry {
    std::string name;
    std::vector<std::pair<std::string, GraphicsLibraryExport>> exports;
};
// The built-in table, and its replacement (tests); Reset brings the built-in
// table back.
std::vector<SGraphicsLibraryEntry> BuiltInGraphicsLibraries();
void SetGraphicsLibraries(std::vector<SGraphicsLibraryEntry> libraries);
void ResetGraphicsLibraries();
