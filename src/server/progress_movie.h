#pragma once
// The loading movie that runs while a zone is built or restored: the movie
// that goes with a zone, and the narrow view of the player that shows it
// (the audio and video subsystem; without one nothing is shown).
#include <cstdint>
#include <string>

class CZoneList;

class IProgressMovie {
public:
    virtual ~IProgressMovie() = default;
    // The movie opened at the next first step.
    virtual void Choose(const std::string& movie) = 0;
    // Advances the movie to a step of the load (0 .. 7).
    virtual void Show(int32_t step) = 0;
};

// The movie of a zone: by the region its record names, except two zones that
// have one of their own; "progres.bik" for a zone the list does not know.
std::string ProgressMovieFor(const CZoneList& zones, const std::string& zone);
