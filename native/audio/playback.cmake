# Playback sessions, the live filter chain and the spectrum feed.
target_sources(pelmoran_audio PRIVATE playback_sessions.cpp)
