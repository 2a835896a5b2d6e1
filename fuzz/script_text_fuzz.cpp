// Zone scripts as text: the preprocessor, tokeniser and compiler on a whole
// file, and the piecewise loaders on texts of their own. The first byte picks
// the loader.
#include <cstring>

#include "fuzz_support.h"
#include "script/script.h"

namespace {

// Sends text to one of four loaders, chosen by the first byte: a whole source file, a variable
// list, conditions or commands. Whole files need no preparation, while the piecewise loaders work
// on a holder that DmFuzzOne has already given variables and a declared script. Text that compiles
// as a whole file is also written back out. This first text covers a script declared ahead of its
// body and calls nested in conditions.
const char* const kWhole =
    "GlobalVars( hero : object, n : float, g : group, s : string )\n"
    "DeclareScript Hunter( u : object, speed : float )\n"
    "Script Hunter(\n"
    "  if( IsLess( DistanceUnitUnit( u, hero ), Add( speed, 2 ) ) )\n"
    "  then( MoveToPoint( u, GetX(hero), -3.5 ) n = Sub( n, 1 ) hero = u KillScript() )\n"
    ")\n"
    "WorldScript( Hunter( GetLeader(), 1.5 ) For( hero, GetPlayerUnits(0) )( KillUnit(hero) ) )\n";

// W is also the first letter of WAIT, so replacing it inside longer names would turn Sleep(WAIT)
// into Sleep(2AIT). The quoted string holds a comma and brackets that must not split the argument.
const char* const kDefines =
    "#define WAIT 5\n#define W 2\n/* block */ // line\n"
    "Script s()( if( Any( hero, g, IsAlive(hero) ) ) then( Sleep(WAIT) ConsoleString(\"a b, (c)\") ) )\n";

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("whole", fuzz::Selected(0, FuzzBytes(kWhole, kWhole + std::strlen(kWhole))));
    seeds.Add("defines", fuzz::Selected(0, FuzzBytes(kDefines, kDefines + std::strlen(kDefines))));
    // Write-back of a compiled holder is the text form the loaders read.
    CScript compiled;
    // LoadSource takes a string it can change, so it gets a copy of the constant.
    std::string text = kWhole;
    if (compiled.LoadSource(text, 1) == 1) {
        std::string written;
        compiled.WriteText(written);
        seeds.Add("written", fuzz::Selected(0, FuzzBytes(written.begin(), written.end())));
    }
    // A name declared by two variable lists stays twice in the holder.
    const std::string twice = "GlobalVars( n : float, hero : object ) GlobalVars( n : float ) WorldScript( n = 1 )";
    seeds.Add("globals-twice", fuzz::Selected(0, FuzzBytes(twice.begin(), twice.end())));
    // The bare list without its GlobalVars( ) wrapper. Both names are already declared by
    // DmFuzzOne, so this seed also declares them a second time.
    const std::string globals = "hero : object, n : float";
    seeds.Add("globals", fuzz::Selected(1, FuzzBytes(globals.begin(), globals.end())));
    // These names resolve only because DmFuzzOne declares hero and n first; the commands below
    // rely on the same two.
    const std::string conditions = "IsLess( n, 2 ) IsAlive(hero)";
    seeds.Add("conditions", fuzz::Selected(2, FuzzBytes(conditions.begin(), conditions.end())));
    const std::string commands = "n = Add( n, 1 ) KillUnit(hero) ConsoleString(\"x\")";
    seeds.Add("commands", fuzz::Selected(3, FuzzBytes(commands.begin(), commands.end())));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // A view of the input itself with no terminating zero, so the loaders have to stop at its
    // length.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CScript holder;
    switch (data[0] % 4) {
    case 0: {
        std::string source(text);
        if (holder.LoadSource(source, 1) == 1) {
            std::string written;
            holder.WriteText(written);
            holder.StripBodies();
        }
        break;
    }
    default: {
        // Shared ground for selectors 1 to 3: variables of three types for the text to name, and
        // the script whose section is filled below.
        holder.LoadGlobalVarsText("hero : object, n : float, g : group");
        holder.DeclareScriptText("Hunter", "u : object, speed : float");
        if (data[0] % 4 == 1) {
            holder.LoadGlobalVarsText(text);
            break;
        }
        SSCCmdList* conditions = nullptr;
        SSCCmdList* commands = nullptr;
        // The section supplies the two lists that the loaders fill, so without both of them there
        // is nowhere to put the text.
        if (holder.AddSection("Hunter", conditions, commands) != 1 || !conditions || !commands) break;
        if (data[0] % 4 == 2) holder.LoadConditionsText("Hunter", *conditions, text);
        else holder.LoadCommandsText(std::string_view("Hunter"), *commands, text);
        break;
    }
    }
}
