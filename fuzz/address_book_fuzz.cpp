// The client's stored address book (a keyed chunk archive of addresses and
// their cached game information).
#include "core/tag_archive.h"
#include "fuzz_support.h"
#include "net/peer_link.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CAddressBook book;
    book.tag = 3;
    book.records.push_back({CNetAddress({10, 0, 0, 7}, 8888), {1, 2, 3, 4, 5}});
    book.records.push_back({CNetAddress({192, 0, 2, 1}, 9000), {}});
    CMemoryStream stream;
    CTagArchive archive;
    archive.Open(stream, false, 1);
    book.Exchange(archive);
    archive.Close(stream);
    seeds.AddWithLargeClaims("book", fuzz::BytesOf(stream), {1, 4, 9});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMemoryStream stream = fuzz::StreamOf(data, size);
    CTagArchive archive;
    archive.Open(stream, true, 1);
    CAddressBook book;
    book.Exchange(archive);
    archive.Close(stream);
    book.Find(CNetAddress({10, 0, 0, 7}, 8888));
}
