// The recording tools' palette commands and the entry points they run.
import { batchTranscribe } from "./batch-dialog";
import { openLearnAlongPlayer } from "./learn-along-panel";
import { compareRenditions, openIdentifyRagaDialog } from "./raga-dialogs";
import { openTranscribeDialog } from "./transcribe-dialog";
import { openVoiceTuner } from "./tuner-dialog";

export const analysisCommandActions: readonly (readonly [id: string, run: () => unknown])[] = [
  ["carnatic.transcribe", openTranscribeDialog],
  ["carnatic.batch", batchTranscribe],
  ["carnatic.tuner", openVoiceTuner],
  ["carnatic.identifyRaga", openIdentifyRagaDialog],
  ["carnatic.compare", compareRenditions],
  ["carnatic.learnAlong", openLearnAlongPlayer],
];
