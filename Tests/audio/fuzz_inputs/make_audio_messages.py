# Writes the saved inputs of the audio-message fuzzer: runs of messages, each
# a selector byte (the frame table's 25 messages, then the immediate
# table's 16, in table order), a length byte and the payload, which
# message_payloads.py writes from the messages' layouts. Addresses in the
# payloads are placeholders: the harness puts its own objects there.
#   python3 make_audio_messages.py   (writes into audio_messages/)
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'support'))
from message_payloads import payload   # noqa: E402
from stored_symbols import crc64       # noqa: E402

FRAME = ['AdjustUserControlVolume', 'OverrideMuteUserControlBus', 'PlaySoundData', 'PlaySoundEventData',
         'PlayAmbience', 'StopChannel', 'PauseChannel', 'SetChannelLooped', 'ChangeChannelEffectEnabled',
         'ChangeChannelParameter', 'ChangeChannelEventParameter', 'ChangeBusParameter', 'ChangeChannel3dPostion',
         'UpdateListener', 'ChangeReverb', 'UnloadSoundData', 'LoadEventBank', 'UnloadEventBank',
         'LoadDialogSoundBank', 'UnloadDialogSoundBank', 'ChangeChannelBus', 'ChangeChannelSnapshot',
         'QueryAsyncSoundDataLength', 'PreloadEventFolders', 'Heartbeat']
IMMEDIATE = ['QueueSoundEventDataForPreload', 'QueueSoundDataForPreload', 'WaitForPreloads', 'MuteSystem',
             'PauseSystem', 'LoadEventBank', 'UnloadEventBank', 'LoadDialogSoundBank', 'UnloadDialogSoundBank',
             'ChannelTimelinePosition', 'SoundLength', 'SoundEventLength', 'SoundEventGuidFromDisplayName',
             'ShutdownTemporarily', 'RestartFromTemporaryShutdown', 'Synchronize']


def sym(text):
    return '0x%x' % crc64(text.lower().encode())


CLIP = 'key=%s key2=%s' % (sym('clip'), sym('sounds'))


def message(line, immediate=False, length=None):
    name = line.split()[0]
    index = (len(FRAME) + IMMEDIATE.index(name)) if immediate else FRAME.index(name)
    data = payload(line)
    return bytes([index, len(data) if length is None else length]) + data


def run(*records):
    return b''.join(records)


STEERING = ['StopChannel ownerId=1', 'PauseChannel ownerId=1 paused=1', 'SetChannelLooped ownerId=1 looping=1',
            'ChangeChannelEffectEnabled ownerId=1 effect=2 enabled=1',
            'ChangeChannelEffectEnabled ownerId=1 effect=-5 enabled=1',
            'ChangeChannelParameter ownerId=1 number=5 value=-1', 'ChangeChannelParameter ownerId=1 number=99 value=1',
            'ChangeChannelEventParameter ownerId=1 name=%s value=3' % sym('speed'),
            'ChangeChannel3dPostion ownerId=1 position=1e30,-1e30,0',
            'ChangeChannelBus ownerId=1 bus=%s' % sym('nowhere'), 'ChangeChannelSnapshot ownerId=1 snapshot=1']

INPUTS = {
    # A sound, then every steering message for it.
    'play_and_steer': run(message('PlaySoundData ownerId=1 params.is3D=1 ' + CLIP),
                          *[message(line) for line in STEERING]),
    # Play and ask while the middleware is down, then bring it back.
    'play_while_shut_down': run(message('ShutdownTemporarily reply=1', immediate=True),
                                message('PlaySoundData ownerId=1 params.looping=1 ' + CLIP),
                                message('ChannelTimelinePosition ownerId=1', immediate=True),
                                message('SoundLength ' + CLIP, immediate=True),
                                message('RestartFromTemporaryShutdown reply=1', immediate=True)),
    # An ambience with its definition, then the system paused and muted.
    'ambience_and_system': run(message('PlayAmbience ownerId=2 definition=1 key=%s' % sym('wind')),
                               message('PauseSystem flag=1', immediate=True),
                               message('MuteSystem flag=1', immediate=True),
                               message('ShutdownTemporarily reply=1', immediate=True),
                               message('PauseSystem flag=0', immediate=True)),
    # Every message, three bytes long.
    'wrong_sizes': run(*[bytes([i, 3, 1, 2, 3]) for i in range(len(FRAME) + len(IMMEDIATE))]),
    # A length past the end of the input.
    'length_past_the_end': bytes([2, 200, 1, 2, 3, 4, 5]),
    # Buses and slots out of range, a reverb with every byte set.
    'buses_out_of_range': run(message('AdjustUserControlVolume slot=-7 volume=2'),
                              message('OverrideMuteUserControlBus slot=5 mute=1'),
                              message('ChangeBusParameter bus=%s number=9 value=1' % sym('music')),
                              message('ChangeBusParameter bus=%s number=2 value=-1' % sym('music')),
                              bytes([FRAME.index('ChangeReverb'), 56]) + b'\xff' * 56),
    # Event requests of every kind number, and a length query of a sound
    # that is not there.
    'event_kinds': run(*[message('PlaySoundEventData ownerId=%d kind=%d event=%s' % (3 + k, k, sym('e')))
                         for k in (-1, 0, 1, 2, 3)],
                       message('QueryAsyncSoundDataLength key=%s key2=%s' % (sym('gone'), sym('sounds')))),
}


def main():
    folder = os.path.join(HERE, 'audio_messages')
    os.makedirs(folder, exist_ok=True)
    for name, data in INPUTS.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
