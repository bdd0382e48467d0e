#pragma once
// The single background-music player: starts the music once, applies the
// stored music and sound volumes, and survives scene changes. A later copy
// destroys itself, so the music never restarts.

#include "engine/audio/AudioSource.h"
#include "engine/core/Behaviour.h"

namespace zb::game {

class MusicManager : public Behaviour {
  ZB_COMPONENT(MusicManager)

 public:
  /// The registered manager; found among the loaded objects (and initialised) when none is.
  static MusicManager* Instance();
  /// Sets the music's volume at once (the stored value is left alone).
  void SetMusicVol(float vol);
  AudioSource* Source() const { return m_audioSrc.Get(); }

  void Awake() override;
  void OnDestroy() override;

 private:
  void Init();

  bool m_hasInit = false;
  Ref<AudioSource> m_audioSrc;
};

}  // namespace zb::game
