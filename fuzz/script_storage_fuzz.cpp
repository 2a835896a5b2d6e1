// Compiled command lists in their stream form (saved games keep them).
#include "fuzz_support.h"
#include "script/script.h"

// Compiles one script that mixes nested calls, a loop, strings and assignments, and stores its
// command lists as the seed. The reading side loads such lists into an empty holder, with no
// source text behind them.
void DmFuzzSeeds(FuzzSeeds& seeds) {
    std::string text =
        "GlobalVars( hero : object, n : float, g : group )\n"
        "Script Hunter( u : object, name : string )(\n"
        "  if( IsLess( DistanceUnitUnit( u, hero ), Add( Mul( n, 2 ), -1.25 ) ) )\n"
        "  then( For( hero, GroupAdd( g, GetPlayerUnits(0) ) )( KillUnit(hero) ConsoleString(\"done\") )\n"
        "        ConsoleString(name) n = 3 )\n"
        ")\n"
        "WorldScript( Hunter( GetObjectByName(\"hero\"), \"a\" ) )\n";
    CScript compiled;
    compiled.LoadSource(text, 1);
    // The list counts come first.
    seeds.AddWithLargeClaims("lists", fuzz::Written([&](CStream& s) { compiled.WriteCommandLists(s); }), {0, 4, 8, 12});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CScript holder;
    // Only accepted lists are written again, so the writer also meets lists that no compiler
    // produced.
    if (holder.ReadCommandLists(stream)) {
        CMemoryStream again;
        holder.WriteCommandLists(again);
    }
}
