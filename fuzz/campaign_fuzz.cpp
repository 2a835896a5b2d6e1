// Readers of parties and the campaign: the party stream form (at a version
// the second byte picks), party files, and the campaign block with its
// stored parties and traders. The first byte picks the reader.
#include "core/tag_archive.h"
#include "fuzz_support.h"
#include "party/campaign.h"
#include "party/party_files.h"
#include "party/trader.h"
#include "world/save_container.h"

namespace {

// Drives three readers chosen by the first byte modulo 3: a bare party stream, a party file on
// disk, and a whole campaign. The seeds for all three grow from one sample party, which is written
// directly, wrapped in a save container, and kept inside a campaign. Only the party stream has a
// second control byte, which indexes this table, so changing the table's order or length changes
// what saved inputs mean.
constexpr int32_t kVersions[] = {kStreamNoVersion, 116, 107, 99, 80, 68};

// The party is static, so the returned reference stays valid; a further call would run Create and
// set the values again on the same object.
CParty& SeedParty() {
    static CParty party;
    party.Create();
    party.SetZoneName("fen");
    party.SetMoney(250);
    party.Vars().SetVar("gtime", 6.0f);
    party.Vars().SetVar("q.a.b", 1.0f);
    return party;
}

void Register() {
    static bool done = false;
    if (done) return;
    RegisterCampaignArchiveClasses();
    done = true;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    Register();
    CParty& party = SeedParty();
    FuzzBytes stream = fuzz::Written([&](CStream& s) { party.Write(s, true); });
    // This zero is the version byte. Selected then puts the reader's number before it, so the
    // party's own stream starts at offset 2 and the claims below fall at its bytes 8 and 12.
    stream.insert(stream.begin(), 0);
    seeds.AddWithLargeClaims("party", fuzz::Selected(0, stream), {1 + 1 + 4 + 4, 1 + 1 + 4 + 4 + 4});

    CMemoryStream payload;
    party.Write(payload, true);
    seeds.Add("party_file", fuzz::Selected(1, fuzz::Written([&](CStream& s) {
                                               WriteSaveContainer(s, kSaveSignatureParty, kSaveVersion, payload);
                                           })));

    CCampaign campaign;
    campaign.AddStoredParty("Wren");
    campaign.KeepPartyById(3, party);
    campaign.ReservedRecords().push_back({"a", "b", {1, 2}});
    campaign.CreateDefaultTraders(true);
    seeds.Add("campaign", fuzz::Selected(2, fuzz::Written([&](CStream& s) { campaign.Save(s); })));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size < 2) return;
    Register();
    switch (data[0] % 3) {
    case 0: {
        CMemoryStream stream = fuzz::StreamOf(data + 2, size - 2);
        // The second byte does two jobs: its remainder picks the version and its top bit the flag
        // passed to Read. For example 0x81 is 129, 129 % 6 is 3, so the version is 99 and the flag
        // is true.
        stream.SetVersion(kVersions[data[1] % std::size(kVersions)]);
        CParty party;
        fuzz::Guarded([&] { party.Read(stream, (data[1] & 0x80) != 0); });
        break;
    }
    case 1: {
        // The scratch file's name must equal entry.fileName, because the loader is given only the
        // folder.
        const std::filesystem::path file = fuzz::ScratchFile(data + 1, size - 1, "1.mp");
        CPartyFileEntry entry;
        entry.fileName = "1.mp";
        fuzz::Guarded([&] { entry.LoadFromFile(file.parent_path()); });
        break;
    }
    default: {
        CMemoryStream stream = fuzz::StreamOf(data + 1, size - 1);
        stream.SetVersion(kSaveVersion);
        CCampaign campaign;
        fuzz::Guarded([&] { campaign.Load(stream); });
        break;
    }
    }
}
